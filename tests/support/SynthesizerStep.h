#pragma once

#include <QString>
#include <QStringList>

#include "Fetchora/Download/ProgressSynthesizer.h"

// One thing that happens to a task's progress: a record of the tool, a tick of the clock, a reading of the
// disk, a pause or a resume, the start, a word from the tool, an error's flush.
struct SynthesizerStep {
  enum Kind { record, tick, disk, pause, resume, start, heard, flush } kind;
  qint64 atMs;
  QString text = {};  // the record, or the stream of a disk reading
  double bytes = 0;   // a disk reading
};

// What the step tells the synthesizer, and the lines it gives for it.
inline QStringList apply(Fetchora::ProgressSynthesizer& s, const SynthesizerStep& step) {
  switch (step.kind) {
    case SynthesizerStep::record:
      return s.feed(step.text, step.atMs);
    case SynthesizerStep::tick:
      return s.tick(step.atMs);
    case SynthesizerStep::disk:
      s.onDisk(step.text, step.bytes, step.atMs);
      return {};
    case SynthesizerStep::pause:
      s.paused(step.atMs);
      return {};
    case SynthesizerStep::resume:
      s.resumed(step.atMs);
      return {};
    case SynthesizerStep::start:
      return s.started(step.atMs);
    case SynthesizerStep::heard:
      s.heard(step.atMs);
      return {};
    case SynthesizerStep::flush:
      return s.flush(step.atMs);
  }
  return {};
}
