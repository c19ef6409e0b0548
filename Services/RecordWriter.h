#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "Services/InfoConvertService.h"

// Writes the records of finished files off the calling thread, and keeps a record that another program's
// hold on the database refuses: it is tried again until it is stored, never dropped after a busy wait. One
// worker of the pool writes them all, one after the other in the order given, so that a database held for a
// minute occupies one thread, and no job waits for a record to start (the note of each record stays on disk
// meanwhile: a quit leaves it to the next launch, and a try that waits for the database ends as the quit
// begins).
//
// Whoever shows a record that waits learns it soon: a record's first try waits at most kFirstTry for the
// database (its connection included); when that is refused, the record and every one queued behind it are
// said to wait, and so is each record written while the database is known to be held, before it is queued.
// Later tries wait the database's whole busy timeout, which takes the record the moment the hold ends.
// Any thread; the callbacks run on the worker, but waiting, for a record written while the database is held,
// on the thread that writes it.
namespace RecordWriter {

using Attempt = std::function<InfoConvertService::StoreResult()>;

inline constexpr std::chrono::milliseconds kFirstTry{1000};

// attempt runs on the worker until it answers anything but busy. waiting(why) is told once, when the
// database holds the record up; done(result) once at the end. Neither is told when the application quits
// first.
void write(Attempt attempt, std::function<void(const QString& why)> waiting,
           std::function<void(const InfoConvertService::StoreResult& result)> done);

// Tests: the pause between two rounds of tries that a busy database refused; zero restores the default.
void setPauseForTesting(std::chrono::milliseconds pause);

}  // namespace RecordWriter
