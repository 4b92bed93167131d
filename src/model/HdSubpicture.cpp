/*
 * Defines the virtual destructor out of line, with default member cleanup.
 */
#include "HdSubpicture.h"

HdSubpicture::~HdSubpicture() = default;
