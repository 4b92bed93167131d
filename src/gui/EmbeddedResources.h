#pragma once

// Registers the resources built into the window library (the help document,
// the icon). A static library's resources reach a program only when code
// names them, so everything that opens one calls this first; calls after the
// first change nothing.
void registerEmbeddedResources();
