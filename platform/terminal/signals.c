/* The terminal backend's signal handlers. Every handler uses async-signal-safe calls
 * only (write, fcntl, tcsetattr, tcgetpgrp, getpgrp, sigaction, sigprocmask, signal,
 * raise, kill) on
 * state prepared beforehand; none allocates, locks or calls back into C++. Setting the
 * state up is done with all signals blocked, so a handler never sees it half written.
 * The handlers do not save and restore errno (reading it is a library call). A handler
 * that returns changes errno only when one of its calls fails: the wake-up write when
 * the pipe already holds 64 KiB of unread wake-ups, or a write or tcsetattr on a
 * terminal that has stopped reading or is gone, conditions the backend meets again on
 * its own next call. */
#define _POSIX_C_SOURCE 200809L
#include "platform/terminal/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

enum { kRestoreCapacity = 256 };

#ifndef _NSIG
#define _NSIG 65
#endif
enum { kSignalLimit = _NSIG };

static volatile sig_atomic_t interruptCame;
static volatile sig_atomic_t resizeCame;
static volatile sig_atomic_t continueCame;
/* The terminal is as found since a stop gave it back, until a continue re-takes it. */
static volatile sig_atomic_t terminalGivenBack;

static int terminalFd = -1;
static int wakeFd = -1;
static int readerFd = -1;
/* The reader has been made non-blocking since the last look. */
static volatile sig_atomic_t readerWoken;
static struct termios termiosFound;
static struct termios termiosRaw;
static int termiosKnown;
static char restoreBytes[kRestoreCapacity];
static size_t restoreLength;

/* The signals whose default action ends the process, the crash signals among them; the
 * real-time signals (which end it too) are added at install, their range being known
 * only at run time. SIGINT is Ctrl+Break, and SIGXFSZ is ignored instead: a write past
 * the file size limit then fails as a full disk does, and the program says so. */
static const int fixedEndingSignals[] = {
    SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
enum { kFixedEndingCount = sizeof fixedEndingSignals / sizeof fixedEndingSignals[0] };

static sigset_t endingSignals;
/* The dispositions the handlers replaced, by signal number, and which were replaced. */
static struct sigaction replaced[kSignalLimit];
static char taken[kSignalLimit];
static struct sigaction stopAction;
static int installed;

static void blockAll(sigset_t* previous) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, previous);
}

static void unblock(const sigset_t* previous) { sigprocmask(SIG_SETMASK, previous, NULL); }

static void wakeInputWait(void) {
  /* A wait in the reader's own read returns at once: restarted after the handler, or
   * still to begin, it finds the descriptor non-blocking. */
  if (readerFd >= 0) {
    const int flags = fcntl(readerFd, F_GETFL);
    if (flags >= 0) (void)fcntl(readerFd, F_SETFL, flags | O_NONBLOCK);
    readerWoken = 1;
  }
  if (wakeFd >= 0) {
    const char byte = 0;
    /* A full pipe already holds a wake-up; nothing is lost when this one fails. */
    ssize_t written = write(wakeFd, &byte, 1);
    (void)written;
  }
}

void lumarex_restore_terminal(void) {
  if (terminalFd >= 0) {
    /* The descriptor is non-blocking: a terminal that stopped reading cannot hold up an
     * ending here. */
    if (restoreLength > 0) {
      ssize_t written = write(terminalFd, restoreBytes, restoreLength);
      (void)written;
    }
    if (termiosKnown) (void)tcsetattr(terminalFd, TCSANOW, &termiosFound);
  }
}

static void onInterrupt(int signalNumber) {
  (void)signalNumber;
  interruptCame = 1;
  wakeInputWait();
}

static void onResize(int signalNumber) {
  (void)signalNumber;
  resizeCame = 1;
  wakeInputWait();
}

/* An ending signal that is waiting behind the one being handled is acted on now: a
 * shell's kill of a stopped job sends SIGTERM and then SIGCONT, and the program must
 * end rather than stop again for the terminal with the SIGTERM still waiting. */
static void actOnWaitingEndings(void) {
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &endingSignals, &before);
  sigprocmask(SIG_SETMASK, &before, NULL);
}

/* Raw mode again after a stop, and a wake-up so that the screen is drawn again. Only
 * the foreground job may set the terminal. A job continued in the background ("bg")
 * stops again at once, as a job that wants the terminal does, and all of it (the other
 * commands of a pipeline too): "fg" gives a job with a command still running the
 * terminal without continuing it, and the viewer would never hear of it; a stopped job
 * it continues, and this handler then finds it in the foreground. (A group without a
 * shell to continue it ignores the stop and goes on.) */
static void retakeTerminal(void) {
  actOnWaitingEndings();
  if (terminalFd >= 0 && termiosKnown) {
    const pid_t job = getpgrp();
    if (tcgetpgrp(terminalFd) == job) {
      (void)tcsetattr(terminalFd, TCSANOW, &termiosRaw);
      terminalGivenBack = 0;
    } else if (kill(-job, SIGTTOU) != 0) {
      (void)raise(SIGTTOU);
    }
  }
  continueCame = 1;
  wakeInputWait();
}

/* Endings and crash signals: the terminal back as found (unless a stop gave it back
 * already, and the shell owns the screen now), then the signal again with its default
 * action (the disposition was reset on entry), which ends the process as that signal
 * would have. */
static void onEnding(int signalNumber) {
  if (!terminalGivenBack) lumarex_restore_terminal();
  (void)raise(signalNumber);
}

/* Ctrl+Z or a SIGTSTP: the terminal back as found, stop; when continued, the handler is
 * put back (the continue handler re-takes the terminal). */
static void onStop(int signalNumber) {
  sigset_t stopOnly;
  lumarex_restore_terminal();
  terminalGivenBack = 1;
  (void)signal(signalNumber, SIG_DFL);
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stopOnly, NULL);
  (void)raise(signalNumber);
  /* Continued; or never stopped, when no shell's job control could continue this
   * process group (an orphaned group ignores stop signals). Either way the program goes
   * on, in the terminal it needs. */
  (void)sigaction(SIGTSTP, &stopAction, NULL);
  retakeTerminal();
}

static void onContinue(int signalNumber) {
  (void)signalNumber;
  retakeTerminal();
}

void lumarex_signals_set_terminal(int terminal, const struct termios* found,
                                  const struct termios* raw) {
  sigset_t previous;
  blockAll(&previous);
  terminalFd = terminal;
  termiosKnown = found != NULL && raw != NULL;
  if (termiosKnown) {
    termiosFound = *found;
    termiosRaw = *raw;
  }
  unblock(&previous);
}

void lumarex_signals_set_restore(const char* bytes, size_t length) {
  sigset_t previous;
  if (length > kRestoreCapacity) length = kRestoreCapacity;
  blockAll(&previous);
  if (length > 0) memcpy(restoreBytes, bytes, length);
  restoreLength = length;
  unblock(&previous);
}

void lumarex_signals_set_wake(int wake) {
  sigset_t previous;
  blockAll(&previous);
  wakeFd = wake;
  unblock(&previous);
}

void lumarex_signals_set_reader(int reader) {
  sigset_t previous;
  blockAll(&previous);
  readerFd = reader;
  readerWoken = 0;
  unblock(&previous);
}

int lumarex_signals_take_reader_woken(void) {
  if (!readerWoken) return 0;
  readerWoken = 0;
  return 1;
}

static int installOne(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action;
  if (signalNumber <= 0 || signalNumber >= kSignalLimit) return 0;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  /* No other signal runs in the middle of a handler: an ending never races a stop. */
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  if (signalNumber == SIGTSTP) stopAction = action;
  if (sigaction(signalNumber, &action, &replaced[signalNumber]) != 0) return -1;
  taken[signalNumber] = 1;
  return 0;
}

int lumarex_signals_install(void) {
  int failed = 0;
  int i;
  if (installed) return 0;
  terminalGivenBack = 0;
  sigemptyset(&endingSignals);
  for (i = 0; i < kFixedEndingCount; ++i) sigaddset(&endingSignals, fixedEndingSignals[i]);
  for (i = SIGRTMIN; i <= SIGRTMAX; ++i) sigaddset(&endingSignals, i);
  for (i = 1; i < kSignalLimit; ++i) {
    if (sigismember(&endingSignals, i) == 1) failed |= installOne(i, onEnding, SA_RESETHAND);
  }
  /* Waits are woken by the pipe, or by the reader turned non-blocking, and retried by
   * the backend; calls not waiting restart. */
  failed |= installOne(SIGINT, onInterrupt, SA_RESTART);
  failed |= installOne(SIGWINCH, onResize, SA_RESTART);
  failed |= installOne(SIGTSTP, onStop, SA_RESTART);
  failed |= installOne(SIGCONT, onContinue, SA_RESTART);
  failed |= installOne(SIGXFSZ, SIG_IGN, 0);
  installed = 1;
  return failed ? -1 : 0;
}

void lumarex_signals_uninstall(void) {
  int i;
  if (!installed) return;
  for (i = 1; i < kSignalLimit; ++i) {
    if (taken[i]) sigaction(i, &replaced[i], NULL);
    taken[i] = 0;
  }
  installed = 0;
}

int lumarex_signals_take_interrupt(void) {
  if (!interruptCame) return 0;
  interruptCame = 0;
  return 1;
}

int lumarex_signals_take_resize(void) {
  if (!resizeCame) return 0;
  resizeCame = 0;
  return 1;
}

int lumarex_signals_take_continue(void) {
  if (!continueCame) return 0;
  continueCame = 0;
  return 1;
}
