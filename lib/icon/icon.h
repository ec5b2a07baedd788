// icon.h -- grotto's icon, drawn at any size: a cave mouth with stalactites and
// stalagmites on a rounded tile of rock.
//
// The same drawing gives the desktop's icon files (the build's grotto-mkicon) and the
// window's own icon (the window host), so the two cannot differ.
#pragma once

#include <cstdint>
#include <vector>

namespace icon {

// size x size RGBA pixels (8 bits a channel, alpha not premultiplied), rows top to
// bottom; transparent outside the tile. Each pixel is the average of a 4 x 4 grid of
// samples, so edges are smooth at every size (1 and up).
std::vector<uint8_t> DrawIcon(int size);

}  // namespace icon
