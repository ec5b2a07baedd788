// render.h -- the frame renderer: draws the view from ViewPose into the draw page.
#pragma once

#include <cstdint>

// No heading: the value CachedHeading holds until the first view is drawn, and again
// after the projection tables are rebuilt.
inline constexpr int32_t kNoHeading = -1;

// The ViewPose heading that ColumnStepX and ColumnStepY were last filled for.
extern int32_t CachedHeading;

// Draws one complete 320 x 400 view from ViewPose into the page PlayerState.drawPage
// names, column by column, plane by plane; every pixel of the page is written. Refills
// the column steps first when the heading differs from CachedHeading. Leaves the last
// plane (3) selected. Needs BuildProjectionTables; before it, draws nothing.
void RenderView();
