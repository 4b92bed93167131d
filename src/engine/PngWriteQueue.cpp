#include "PngWriteQueue.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <algorithm>

struct PngWriteQueue::State
{
    explicit State(int permits) : free(permits) {}
    QSemaphore free;              // images that may still be queued
    QMutex mutex;
    qint64 failedAt = -1;         // lowest sequence number of a failed save
    QString failure;
};

namespace {

// QImage::save(fileName) does not see a failure of the last flush or of the
// close (a full disk): the file goes through a QFile of our own, checked.
bool savePng(const QImage& image, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (!image.save(&file, "PNG") || !file.flush())
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

} // namespace

PngWriteQueue::PngWriteQueue(int workers)
{
    const int n = workers > 0 ? workers : std::max(1, QThread::idealThreadCount());
    pool.setMaxThreadCount(n);
    state = std::make_shared<State>(2 * n);
}

PngWriteQueue::~PngWriteQueue()
{
    pool.waitForDone();
}

void PngWriteQueue::throwFirstFailure()
{
    QMutexLocker lock(&state->mutex);
    if (state->failedAt >= 0)
        throw state->failure;
}

void PngWriteQueue::save(const QImage& image, const QString& fileName)
{
    {
        QMutexLocker lock(&state->mutex);
        if (state->failedAt >= 0) {
            lock.unlock();
            finish();
        }
    }
    state->free.acquire();
    const qint64 sequence = submitted++;
    std::shared_ptr<State> s = state;
    pool.start([s, image, fileName, sequence]() {
        const bool ok = savePng(image, fileName);
        if (!ok) {
            QMutexLocker lock(&s->mutex);
            if (s->failedAt < 0 || sequence < s->failedAt) {
                s->failedAt = sequence;
                s->failure = QStringLiteral("File: '%1' could not be written.").arg(fileName);
            }
        }
        s->free.release();
    });
}

void PngWriteQueue::finish()
{
    pool.waitForDone();
    throwFirstFailure();
}
