#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "Services/InfoConvertService.h"

// Writes the records of finished files off the calling thread, and keeps a record that another program's
// hold on the database refuses: it is tried again until it is stored, never dropped after a busy wait. One
// worker of the pool writes them all, one after the other in the order given, so that a database held for a
// minute occupies one thread, and no job waits for a record to start (the note of each record stays on disk
// meanwhile: a quit leaves it to the next launch). Any thread; the callbacks run on the worker.
namespace RecordWriter {

using Attempt = std::function<InfoConvertService::StoreResult()>;

// attempt runs on the worker until it stores or fails for another reason than a busy database. waiting(why)
// is told once, after the first try the database refused; done(stored, message) once at the end. Neither is
// told when the application quits first.
void write(Attempt attempt, std::function<void(const QString& why)> waiting,
           std::function<void(bool stored, const QString& message)> done);

// Tests: the pause between two rounds of tries that a busy database refused (a try already waits for the
// database's own busy timeout); zero restores the default.
void setPauseForTesting(std::chrono::milliseconds pause);

}  // namespace RecordWriter
