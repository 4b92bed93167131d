#pragma once

#include <QImage>
#include <QString>
#include <QThreadPool>

#include <memory>

// Saves caption images as PNG files on worker threads while the caller goes
// on converting the next captions. Compressing is most of the cost of a
// PNG export and every file is independent, so the files come out byte for
// byte as if saved one after the other.
//
// At most a few images per worker wait at any time (save blocks until one
// is done), so memory does not grow with the number of captions. A failed
// save is reported as the QString "File: '<name>' could not be written."
// of the first failed file in the order of the save calls: thrown by the
// next save or by finish. The destructor waits for the workers and throws
// nothing.
class PngWriteQueue
{
public:
    explicit PngWriteQueue(int workers = 0);   // 0: one per processor core
    ~PngWriteQueue();
    PngWriteQueue(const PngWriteQueue&) = delete;
    PngWriteQueue& operator=(const PngWriteQueue&) = delete;

    void save(const QImage& image, const QString& fileName);
    // Waits for every file; throws the first failure.
    void finish();

private:
    struct State;
    void throwFirstFailure();

    std::shared_ptr<State> state;
    QThreadPool pool;
    qint64 submitted = 0;
};
