// The terminal side of the screen kit (inside the host layer only): draws the virtual
// screen with ANSI sequences on the alternate screen buffer, CP437 shown as UTF-8.
#pragma once

#include "host/screen.hpp"

namespace kesp {

// Takes the terminal when standard output is one and TERM is not "dumb": switches to
// the alternate screen with echo off and gives its size. False (and nothing touched)
// otherwise.
bool terminal_start(int& rows, int& cols);

// Brings the terminal up to date with `image`: only changed cells are sent.
void terminal_draw(const ScreenImage& image, int cursor_row, int cursor_col, bool cursor_visible);

void terminal_bell();
void terminal_sleep(int milliseconds);

// Leaves the alternate screen with the cursor shown and the terminal's modes (echo)
// as they were; harmless when already done.
void terminal_end();

// Whether the terminal's handler, which gives the terminal back and then lets the
// signal end the process, is in place for `signal_number`.
bool terminal_handles(int signal_number);

// The UTF-8 text of a CP437 character.
const char* cp437_utf8(unsigned char ch);

} // namespace kesp
