#pragma once

#include <QByteArray>
#include <QRect>
#include <QVector>

// Writes Blu-ray presentation-graphics segments by hand, field by field, so
// that a test can make any stream a reader must cope with: compositions of
// several objects, cropped objects, palette updates and palette versions.
// Every segment's offset is kept in `starts`, so a test can cut or damage
// the stream at a segment.
struct SegmentBuilder
{
    QByteArray bytes;
    QVector<qsizetype> starts;  // file offset of every segment, in order

    static void word(QByteArray& b, int v) { b.append(char(v >> 8)).append(char(v)); }
    static void dword(QByteArray& b, qint64 v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.append(char(v >> s));
    }

    SegmentBuilder& segment(int type, qint64 pts, const QByteArray& data)
    {
        starts.append(bytes.size());
        bytes.append("PG");
        dword(bytes, pts);
        dword(bytes, 0);
        bytes.append(char(type));
        word(bytes, int(data.size()));
        bytes.append(data);
        return *this;
    }

    // One composition object; a crop rectangle that is not null sets the
    // crop flag (0x80) and is written after the position.
    struct Object
    {
        int id = 0;
        int window = 0;
        int x = 100;
        int y = 800;
        bool forced = false;
        QRect crop;
    };

    struct Pcs
    {
        int compNum = 0;
        int state = 0x80;
        int paletteId = 0;
        bool paletteUpdate = false;
        int screenW = 1920;
        int screenH = 1080;
        int fpsCode = 0x10;
        QVector<Object> objects = QVector<Object>(1);

        // Shorthands for the first object.
        Object& first() { return objects.first(); }
    };

    SegmentBuilder& pcs(qint64 pts, const Pcs& p)
    {
        QByteArray d;
        word(d, p.screenW);
        word(d, p.screenH);
        d.append(char(p.fpsCode));
        word(d, p.compNum);
        d.append(char(p.state));
        d.append(char(p.paletteUpdate ? 0x80 : 0));
        d.append(char(p.paletteId));
        d.append(char(p.objects.size()));
        for (const Object& o : p.objects) {
            word(d, o.id);
            d.append(char(o.window));
            d.append(char((o.forced ? 0x40 : 0) | (o.crop.isNull() ? 0 : 0x80)));
            word(d, o.x);
            word(d, o.y);
            if (!o.crop.isNull()) {
                word(d, o.crop.x());
                word(d, o.crop.y());
                word(d, o.crop.width());
                word(d, o.crop.height());
            }
        }
        return segment(0x16, pts, d);
    }

    SegmentBuilder& wds(qint64 pts, const QVector<QRect>& windows)
    {
        QByteArray d;
        d.append(char(windows.size()));
        for (int i = 0; i < windows.size(); ++i) {
            d.append(char(i));
            word(d, windows[i].x());
            word(d, windows[i].y());
            word(d, windows[i].width());
            word(d, windows[i].height());
        }
        return segment(0x17, pts, d);
    }
    SegmentBuilder& wds(qint64 pts, int x, int y, int w, int h) { return wds(pts, {QRect(x, y, w, h)}); }

    struct Entry { int index, y, cr, cb, alpha; };
    SegmentBuilder& pds(qint64 pts, int id, const QVector<Entry>& entries, int version = 0)
    {
        QByteArray d;
        d.append(char(id)).append(char(version));
        for (const Entry& e : entries)
            d.append(char(e.index)).append(char(e.y)).append(char(e.cr)).append(char(e.cb)).append(char(e.alpha));
        return segment(0x14, pts, d);
    }

    SegmentBuilder& ods(qint64 pts, int id, int flags, int w, int h, const QByteArray& rle, int version = 0)
    {
        QByteArray d;
        word(d, id);
        d.append(char(version)).append(char(flags));
        d.append(char((rle.size() + 4) >> 16));
        word(d, int((rle.size() + 4) & 0xFFFF));
        word(d, w);
        word(d, h);
        d.append(rle);
        return segment(0x15, pts, d);
    }

    SegmentBuilder& odsMore(qint64 pts, int id, int flags, const QByteArray& rle)
    {
        QByteArray d;
        word(d, id);
        d.append('\0').append(char(flags));
        d.append(rle);
        return segment(0x15, pts, d);
    }

    SegmentBuilder& end(qint64 pts) { return segment(0x80, pts, QByteArray()); }

    // A w x h image of one colour as run-length data.
    static QByteArray solidRle(int w, int h, int colour = 1)
    {
        QByteArray r;
        for (int y = 0; y < h; ++y) {
            r.append('\0').append(char(0xC0 | (w >> 8))).append(char(w & 0xFF)).append(char(colour));
            r.append('\0').append('\0');
        }
        return r;
    }

    // A w x h image whose rows are runs of the given colours, one run per
    // colour of equal length (the last run takes the rest of the row), as
    // run-length data. Row r starts with colour r % colours.size().
    static QByteArray stripedRle(int w, int h, const QVector<int>& colours)
    {
        QByteArray r;
        const int n = int(colours.size());
        for (int y = 0; y < h; ++y) {
            int x = 0;
            for (int k = 0; k < n; ++k) {
                const int len = k == n - 1 ? w - x : w / n;
                const int c = colours[(k + y) % n];
                x += len;
                if (len <= 0)
                    continue;
                if (c == 0)
                    r.append('\0').append(char(0x40 | (len >> 8))).append(char(len & 0xFF));
                else
                    r.append('\0').append(char(0xC0 | (len >> 8))).append(char(len & 0xFF)).append(char(c));
            }
            r.append('\0').append('\0');
        }
        return r;
    }

    // One caption: an epoch start showing a w x h object (of colour 1, or
    // the given run-length data; colour 1 is white, 2 red), optionally
    // followed by the normal composition that clears it.
    SegmentBuilder& caption(qint64 start, qint64 clear, int compNum, int w, int h, bool forced = false,
                            const QByteArray& rle = QByteArray())
    {
        Pcs p;
        p.compNum = compNum;
        p.first().forced = forced;
        pcs(start, p);
        wds(start, 100, 800, w, h);
        pds(start, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 81, 240, 91, 255}});
        ods(start, 0, 0xC0, w, h, rle.isEmpty() ? solidRle(w, h) : rle);
        end(start);
        if (clear >= 0)
            clearing(clear, compNum + 1);
        return *this;
    }

    // The normal composition without objects that clears the screen.
    SegmentBuilder& clearing(qint64 pts, int compNum)
    {
        Pcs c;
        c.compNum = compNum;
        c.state = 0x00;
        c.objects.clear();
        pcs(pts, c);
        wds(pts, 100, 800, 1, 1);
        return end(pts);
    }

    // A palette update: a normal composition with the palette-update flag,
    // the objects of p, and one palette definition.
    SegmentBuilder& paletteUpdate(qint64 pts, Pcs p, const QVector<Entry>& entries, int version)
    {
        p.state = 0x00;
        p.paletteUpdate = true;
        pcs(pts, p);
        pds(pts, p.paletteId, entries, version);
        return end(pts);
    }
};
