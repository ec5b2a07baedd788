// info.h -- what a module holds (tracks, instruments, the piece's length) and what of it
// grotto's sequencer or mixer would read outside the module's data.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

// The sound interrupt's run (1 = the first, as in a render's block numbers) in which the
// module's last event plays, as grotto's sequencer walks it: from speed 5, each effect 15
// taking hold from the next row, a track stopping at an event whose row has passed.
// 0 for a module without events.
uint64_t PieceBlocks(const Module& module);

// Writes a report of the module file `bytes` (named `name`) to `out`. False when grotto
// would read outside the file's data: the file ends before its 128th instrument, an
// event names a note, volume, instrument or effect beyond the tables, an event is cut
// short by the end of its track, or a sample's end or loop lies beyond its bytes.
bool DescribeModule(const std::string& name, const std::vector<uint8_t>& bytes, std::ostream& out);

}  // namespace mkmusic
