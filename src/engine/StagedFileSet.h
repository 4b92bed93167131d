#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The files of one export, written under temporary names beside their
// targets and put in place together only when all of them are complete.
//
// stage() creates an empty, closed temporary file in the target's folder
// and returns its path for the writer to fill, so any number of files can
// be staged without holding them open. commit() renames the staged files
// over their targets in the order given to the constructor (an index file
// last, so that a reader never finds a new index beside an old stream).
// Whatever has not been committed when the set is destroyed is removed:
// a failed or cancelled export leaves every existing target as it was.
//
// Every failure is a thrown QString naming the target.
class StagedFileSet
{
public:
    // targets: every file the set may hold, in the order commit() puts
    // them in place. Refuses a target that exists as something other than a
    // file (a folder, a device), which a rename could not replace.
    explicit StagedFileSet(const QStringList& targets);
    ~StagedFileSet();
    StagedFileSet(const StagedFileSet&) = delete;
    StagedFileSet& operator=(const StagedFileSet&) = delete;

    // The temporary file that stands for target (created on the first call;
    // target must be one of the set's).
    QString stage(const QString& target);
    // Renames every staged file over its target.
    void commit();
    // The message with every temporary path in it replaced by its target's,
    // so that a writer's message names the file the user asked for.
    QString withTargetNames(QString message) const;

private:
    QStringList targets;
    QSet<QString> known;
    QHash<QString, QString> staged;  // target -> temporary file
};
