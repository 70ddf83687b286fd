#include "physfsclose.h"

bool closePhysFsFile(PHYSFS_File* file)
{
    if(PHYSFS_close(file))
        return true;
    const PHYSFS_ErrorCode error = PHYSFS_getLastErrorCode();
#if PHYSFS_VER_MAJOR == 3
    // PhysicsFS 3 has no call that drops such a handle. Its handle begins with
    // the file's PHYSFS_Io, whose flush is what failed: without it, closing
    // again only releases the file.
    auto* io = static_cast<PHYSFS_Io*>(file->opaque);
    io->flush = nullptr;
    PHYSFS_close(file);
#endif
    PHYSFS_setErrorCode(error);
    return false;
}
