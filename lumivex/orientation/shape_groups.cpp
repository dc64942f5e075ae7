// The run state of the script groups.
#include "orientation/shape_groups.h"

#include <cstring>

void AOResetModelResults(AOShapeGroup *groups)
{
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g)
        std::memset(reinterpret_cast<unsigned char *>(&groups[g]) + offsetof(AOShapeGroup, iNumOfFound), 0,
                    AO_GROUP_RUN_WORDS * 4);
}
