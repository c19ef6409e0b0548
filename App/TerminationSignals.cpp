/*
 * Routes SIGTERM, SIGINT and SIGHUP through a non-blocking socket pair. The handler writes each
 * signal number to one end. A QSocketNotifier on the other end wakes the event loop, where
 * readSignal() emits received() once for each byte.
 */
#include "App/TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// Shared by the handler and every instance; both ends stay -1 until socketpair succeeds, and the
// pair is made at most once.
int gSocketPair[2] = {-1, -1};

void onSignal(int signalNumber) {
  // errno is saved and restored so the interrupted code still sees its own value after write().
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  // A full pipe loses a repeated signal, which changes nothing: the first one already asks to quit.
  [[maybe_unused]] const ssize_t written = ::write(gSocketPair[0], &number, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (gSocketPair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSocketPair) != 0) {
    gSocketPair[0] = gSocketPair[1] = -1;
    return;
  }
  // Both ends are non-blocking: the handler never waits on a full buffer, and the read loop stops
  // when the pipe is empty instead of hanging.
  for (int fd : gSocketPair) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    // A failed handler leaves notifier_ null, so isInstalled() reports false.
    if (::sigaction(signalNumber, &action, nullptr) != 0) return;
  }
  notifier_ = new QSocketNotifier(gSocketPair[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals() {
  // Only an instance that installed the handlers puts back the defaults; the socket pair is not
  // closed here.
  if (!notifier_) return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);
}

void TerminationSignals::readSignal() {
  unsigned char number = 0;
  while (::read(gSocketPair[1], &number, 1) == 1) emit received(number);
}
