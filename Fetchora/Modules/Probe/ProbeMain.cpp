// fetchora-probe [--thumbnail <seconds>] [--header] [--timeout-ms <ms>] -- <file>
// Probes the file as MediaProbe does in the program and writes what it read as one line of JSON on standard
// output (ProbeChild::encode). Exit status 0 whenever it answered, even that the file holds no media; 64 for
// arguments it does not take, 74 when the answer could not be written.
#include <sysexits.h>

#include <QStringList>
#include <cstdio>

#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Media/ProbeChild.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto asked = Fetchora::ProbeChild::parse(arguments);
  if (!asked) {
    std::fputs("usage: fetchora-probe [--thumbnail <seconds>] [--header] [--timeout-ms <ms>] -- <file>\n",
               stderr);
    return EX_USAGE;
  }
  const QByteArray answer =
      Fetchora::ProbeChild::encode(Fetchora::MediaProbe::probeHere(asked->first, asked->second));
  if (std::fwrite(answer.constData(), 1, answer.size(), stdout) != size_t(answer.size()) ||
      std::fflush(stdout) != 0) {
    return EX_IOERR;
  }
  return 0;
}
