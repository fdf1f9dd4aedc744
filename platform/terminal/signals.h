/* The terminal backend's signal handlers, kept in C so that only async-signal-safe calls
 * can creep in: each handler sets a flag and wakes the input wait, or puts the terminal
 * back (a precomputed restore string and the termios found at start) before the signal's
 * default action runs. */
#pragma once

#include <stddef.h>
#include <termios.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The terminal's descriptor, its termios as found and the raw termios the program runs
 * in; a stop restores the first and a continue re-takes the second. */
void lumarex_signals_set_terminal(int terminal, const struct termios* found,
                                  const struct termios* raw);

/* The bytes that give the terminal its modes back (attributes, mouse reporting, cursor,
 * line wrap); each call replaces the previous string. At most 255 bytes are kept. */
void lumarex_signals_set_restore(const char* bytes, size_t length);

/* The write end of the pipe whose read end the input wait watches. */
void lumarex_signals_set_wake(int wake);
/* A descriptor of the terminal that the input wait may block in the read of, or -1.
 * Every wake-up makes it non-blocking, so that such a wait returns at once, whenever
 * the signal comes; the backend makes it blocking again before the next such wait. */
void lumarex_signals_set_reader(int reader);
/* 1 once when the reader was made non-blocking since the last call, else 0. */
int lumarex_signals_take_reader_woken(void);

/* Installs the handlers, keeping the dispositions they replace; 0 on success. Every
 * signal whose default action ends the process gives the terminal back first and then
 * ends it all the same; SIGXFSZ is ignored, so that a write past the file size limit
 * fails as on a full disk. */
int lumarex_signals_install(void);

/* Puts back the dispositions that lumarex_signals_install replaced. */
void lumarex_signals_uninstall(void);

/* Each returns 1 once when its signal came since the last call, else 0:
 * SIGINT (Ctrl+Break), SIGWINCH (a new size), SIGCONT (the program was continued). */
int lumarex_signals_take_interrupt(void);
int lumarex_signals_take_resize(void);
int lumarex_signals_take_continue(void);

/* Writes the restore string and sets the termios found at start. Async-signal-safe, so
 * that std::terminate's handler can use it too. */
void lumarex_restore_terminal(void);

#ifdef __cplusplus
}
#endif
