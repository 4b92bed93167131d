/*
 * Initialises the karvel resource collection once, through a static local set on the first call.
 */
#include "EmbeddedResources.h"

#include <QtGlobal>

void registerEmbeddedResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(karvel);
        return true;
    }();
    Q_UNUSED(registered);
}
