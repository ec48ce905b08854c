// engine/worker.hpp — the worker role: convert one file, print one summary line.
//
// A batch starts one worker process per file and reads only two things back: the exit status
// and, on success, the last line of standard output. So on success standard output holds the
// summary line alone; on failure it stays empty, the status is 1 and the last line of standard
// error reads "<kind>: <message>".
#pragma once

namespace engine {
// argv[0] is the program; argv[1..] are input file, output folder, units and optionally the
// scale (a decimal number), then the flags: --no-blocks, and --svg-dir DIR for a .vsd whose SVG
// export the run made beforehand with others of its group. Returns the process's exit status.
int worker_main(int argc, char** argv);
}  // namespace engine
