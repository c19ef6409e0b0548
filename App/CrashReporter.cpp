/*
 * Installs one handler for five fatal signals that writes a symbolized stack trace to a path fixed
 * in advance, then raises the signal again under its default action. start() does everything that
 * needs allocation or Qt: it makes the private folder, encodes the time-and-pid file name into the
 * static gReportPath buffer and sets up an alternate signal stack. The handler only reads that
 * buffer, opens the file and unwinds, and gReporting lets just the first crash write.
 */
#include "App/CrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <atomic>
#include <backward.hpp>
#include <cstdio>
#include <cstring>

#include "Services/Support/DataFolder.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Unwinding and reading debug information needs far more stack than a thread that overflowed its own has.
constexpr size_t kAlternateStackSize = 1024 * 1024;

// Filled once by start(), terminating zero included, so a path of 4096 bytes or more is refused
// before any handler goes in.
char gReportPath[4096] = {0};
std::atomic_flag gReporting = ATOMIC_FLAG_INIT;

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Loops because write() may take only part of the text; it stops on an error or a zero return
// without retrying.
void writeText(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

// Reads the program counter saved in the signal context so the trace begins at the faulting
// instruction rather than inside the handler; on other architectures it gives null and the trace
// falls back to load_here.
void* faultingInstruction(void* context) {
#if defined(__x86_64__)
  return reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return nullptr;
#endif
}

void writeReport(int signal, siginfo_t* info, void* context) {
  // Mode 0600 keeps the report readable by its owner alone, in line with the private folder.
  const int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeText(fd, "Quillon received ");
  writeText(fd, signalName(signal));
  writeText(fd, "\n\n");

  backward::StackTrace trace;
  void* instruction = faultingInstruction(context);
  if (instruction) {
    // At most 64 frames are collected.
    trace.load_from(instruction, 64, context, info->si_addr);
  } else {
    trace.load_here(64, context, info->si_addr);
  }
  // fclose also closes fd, so close() runs only when fdopen failed.
  if (FILE* file = ::fdopen(fd, "w")) {
    backward::Printer printer;
    printer.address = true;
    printer.object = true;
    printer.print(trace, file);
    std::fclose(file);
  } else {
    ::close(fd);
  }
}

void handleCrash(int signal, siginfo_t* info, void* context) {
  // A second thread crashing meanwhile, or a crash while writing, goes straight to the default action.
  if (!gReporting.test_and_set()) writeReport(signal, info, context);

  // Restores the default action and unblocks the signal, which stays blocked while its own handler
  // runs, so that raise() ends the process as the signal would have; _exit, with 139 for SIGSEGV
  // (128 + 11), is reached only if raise() returns.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signal, &defaultAction, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

bool installAlternateStack() {
  // Allocated on the first call and kept for the life of the process; later start() calls reuse
  // it.
  static char* stack = nullptr;
  if (!stack) stack = new char[kAlternateStackSize];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kAlternateStackSize;
  return ::sigaltstack(&alternate, nullptr) == 0;
}

}  // namespace

bool CrashReporter::start() {
  return start(DataFolder::filePath(QStringLiteral("Crashes")));
}

bool CrashReporter::start(const QString& folder) {
  // A trace may show what the program was working on: the folder is the user's alone, as its files are.
  if (!DataFolder::makePrivateFolder(folder)) return false;
  // The name is the local time as yyyyMMdd-HHmmss, a dash, the process id and ".txt".
  const QString name = QStringLiteral("%1-%2.txt")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                           .arg(::getpid());
  const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(name));
  // The comparison is >= because memcpy copies the trailing zero as well.
  if (static_cast<size_t>(path.size()) >= sizeof gReportPath) return false;
  std::memcpy(gReportPath, path.constData(), static_cast<size_t>(path.size()) + 1);

  // Each signal is still tried after a failure; the result is true only when the stack and all
  // five handlers were set.
  bool installed = installAlternateStack();
  for (const int signal : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = &handleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
  }
  return installed;
}

// Decoded with the same file-name encoding used to fill the buffer; empty while the buffer is
// still all zero.
QString CrashReporter::reportPath() {
  return QFile::decodeName(gReportPath);
}
