#include "StagedFileSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The longest part of the target's name kept in a temporary name, so that
// the temporary name stays within the file system's limit.
constexpr int keptNameLength = 64;
constexpr int creationAttempts = 32;

QString cannotWrite(const QString& target)
{
    return QStringLiteral("File: '%1' can not be opened for writing.").arg(target);
}

// Puts from over to, replacing a file that exists there; the system's reason
// when it fails.
bool replaceFile(const QString& from, const QString& to, QString& reason)
{
#ifdef Q_OS_WIN
    const QString f = QDir::toNativeSeparators(from), t = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(f.utf16()), reinterpret_cast<const wchar_t*>(t.utf16()),
                    MOVEFILE_REPLACE_EXISTING))
        return true;
    reason = QStringLiteral("error %1").arg(GetLastError());
    return false;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

} // namespace

StagedFileSet::StagedFileSet(const QStringList& targets_)
    : targets(targets_), known(targets_.cbegin(), targets_.cend())
{
    // A folder or a device in a target's place could not be replaced at the
    // end: refuse it before anything is written.
    for (const QString& target : targets) {
        const QFileInfo info(target);
        if (info.exists() && !info.isFile())
            throw cannotWrite(target);
    }
}

StagedFileSet::~StagedFileSet()
{
    for (auto it = staged.cbegin(); it != staged.cend(); ++it)
        QFile::remove(it.value());
}

QString StagedFileSet::stage(const QString& target)
{
    const auto found = staged.constFind(target);
    if (found != staged.cend())
        return found.value();
    if (!known.contains(target))
        throw QStringLiteral("File: '%1' is not one of the files of this export.").arg(target);
    const QFileInfo info(target);
    const QString stem = info.absolutePath() + QLatin1String("/.") + info.fileName().left(keptNameLength)
        + QLatin1Char('.');
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        const QString name = stem + QString::number(QRandomGenerator::global()->generate(), 16)
            + QLatin1String(".tmp");
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            staged.insert(target, name);
            return name;
        }
        if (!QFileInfo::exists(name))
            break;  // not a clash with another file: the folder refuses it
    }
    throw cannotWrite(target);
}

void StagedFileSet::commit()
{
    for (const QString& target : targets) {
        const auto it = staged.find(target);
        if (it == staged.end())
            continue;
        // The file written in place of an existing one keeps its permissions.
        const QFileInfo existing(target);
        if (existing.isFile())
            QFile::setPermissions(it.value(), existing.permissions());
        QString reason;
        if (!replaceFile(it.value(), target, reason))
            throw QStringLiteral("File: '%1' can not be written: %2").arg(target, reason);
        staged.erase(it);
    }
}

QString StagedFileSet::withTargetNames(QString message) const
{
    for (auto it = staged.cbegin(); it != staged.cend(); ++it)
        message.replace(it.value(), it.key());
    return message;
}
