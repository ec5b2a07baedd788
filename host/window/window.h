// window.h -- the window host: the program on a CPU thread paced to the wall clock,
// shown in an SDL window with sound and keyboard on the process's main thread.
//
// Keys and gamepads go through the input map (host/session/input_map.h, with grotto.conf's
// bindings) to the emulated keyboard as set-1 scan codes, except the host's own (by
// default): F11 and Alt+Enter (fullscreen on and off), F12 (saves the frame shown as
// grotto-NNNN.png, 320x400 RGB or --screenshot-size, in the capture folder, --capture-dir,
// else the current directory, under the first free number), F9 (starts and stops a
// recording: session_recorder.h), P and Pause (the machine's clock stops and goes on), 9,
// 0 and M (the window's volume and mute, --volume at the start).
// What they did is told over the picture for a while (overlay.h), never in the
// machine's frames. --record, --video and --wav record the whole session. Closing the
// window, a window or display lost, SIGINT, SIGTERM and SIGHUP press and hold Esc, so
// that the program shuts down as it would on the PC (the session stops one that has not
// ended 60 s of machine time later). On focus loss every key held is released. Without
// an audio device the PC has no sound card.
#pragma once

#include <string>

#include "host/session/data_files.h"
#include "host/session/options.h"

namespace host {

// Runs the program on the data `files` and returns its exit status: 2 when no window can
// be opened, 3 when the machine faulted or the program did not end within 60 s of
// machine time of being asked to. Call on the main thread (SDL's event handling lives there). When the
// display connection breaks, the process ends inside this call, with the program's
// status, once its shutdown has run.
int RunWindow(const Options& options, DataFiles& files);

}  // namespace host
