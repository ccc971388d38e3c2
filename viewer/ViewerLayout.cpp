#include "viewer/ViewerLayout.h"

const ViewerSpriteLayout kViewerPanels[kPanelsUsed] = {
    {{8, 8, 312, 56}, 0, 0, 0, 0, 0},            // info panel
    {{16, 80, 304, 96}, 8, 8, 1, 288, 16},       // load button
    {{328, 8, 440, 56}, 528, 436, 0, 0, 0},      // count panel
    {{336, 80, 432, 96}, 536, 442, 1, 96, 16},   // copies button
    {{336, 96, 432, 112}, 536, 458, 1, 96, 16},  // environment button
};
