#pragma once

#include <QString>

#include "Subpicture.h"

// A caption of a BDN XML stream.
class XmlSubpicture : public Subpicture
{
public:
    XmlSubpicture() = default;
    ~XmlSubpicture() override;

    int originalX = 0;  // position as read from the XML file
    int originalY = 0;
    QString fileName;   // path of the caption's PNG image
};
