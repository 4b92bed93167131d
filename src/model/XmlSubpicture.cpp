/*
 * Anchors the class by defining its virtual destructor outside the header.
 */
#include "XmlSubpicture.h"

XmlSubpicture::~XmlSubpicture() = default;
