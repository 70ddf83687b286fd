#pragma once

#include <physfs.h>

// Closes a PhysicsFS file. A write handle whose last flush fails stays open in
// PhysicsFS, and with it the write directory, for the rest of the run: this
// lets go of it all the same. False when the close failed (the data written
// may be lost); PhysicsFS's last error then tells why.
bool closePhysFsFile(PHYSFS_File* file);
