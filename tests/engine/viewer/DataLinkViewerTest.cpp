// The viewer's build of the archive: the shared cases, with its own limits and search.
#include "tests/engine/DataLinkSharedTests.h"
