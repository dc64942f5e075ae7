// A private folder for the files one of the driver's tests writes: the
// scratch folder every test program of the tree takes (mkdtemp under
// $TMPDIR, else /tmp; removed with all it holds when the owner goes out of
// scope, also when an assertion failed). path() is empty when it could not
// be made.
#pragma once

#include "../../../lumivex/tests/scratch_dir.h"

namespace zvtest {

using ScratchDir = lvtest::TempDir;

} // namespace zvtest
