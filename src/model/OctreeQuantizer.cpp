/*
 * Turns a 32-bit image into an indexed one by sorting its colours into a tree up to six levels
 * deep and averaging the pixels of each leaf. quantizeImage drives the sequence: set the limit,
 * add the image, take the palette, then look colours up. The look-ups read numbers that
 * paletteVector writes into the nodes, so it has to run first. Nodes below the root are owned by
 * per-level lists while parents hold raw pointers, so a merge clears the pointer before the node
 * is freed.
 */
#include "OctreeQuantizer.h"

#include <QHash>
#include <QString>

#include <algorithm>

namespace {

// 3 x 3 neighbourhood in sixteenths, row by row (above, own, below), left to right.
const int floydSteinbergWeights[9] = {0, 0, 0, 0, 0, 7, 3, 5, 1};

// Child index at level 0..5: bit 7 - level of alpha, red, green, blue.
inline int childIndex(QRgb c, int level)
{
    // Six levels use bits 7 to 2, so colours that differ only in the two lowest bits of their
    // channels share a leaf. For 0xFF804020, level 0 gives 1100 = 12 and level 1 gives 1010 = 10.
    const int bit = 7 - level;
    return (((qAlpha(c) >> bit) & 1) << 3) | (((qRed(c) >> bit) & 1) << 2) | (((qGreen(c) >> bit) & 1) << 1)
        | ((qBlue(c) >> bit) & 1);
}

inline int clampChannel(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

} // namespace

OctreeQuantizer::OctreeQuantizer()
    : root(std::make_unique<Node>())
{
}

OctreeQuantizer::~OctreeQuantizer() = default;

void OctreeQuantizer::setMaxColors(int n)
{
    // The upper bound keeps palette indices within the 8-bit values quantizeImage stores.
    maxColors = std::clamp(n, 1, 256);
    reduceThreshold = std::max(2 * maxColors, 512);
}

// Follows the colour's path, creating missing nodes, until it meets a leaf. After a reduction that
// leaf can lie above level 5, and the pixel is counted there instead of growing a new branch below
// it.
void OctreeQuantizer::insertColor(QRgb argb)
{
    Node* node = root.get();
    for (int level = 0; level < 6; ++level) {
        const int ci = childIndex(argb, level);
        Node* child = node->children[ci];
        if (!child) {
            levelLists[level].push_back(std::make_unique<Node>());
            child = levelLists[level].back().get();
            child->parent = node;
            node->children[ci] = child;
            ++node->childCount;
            if (level == 5) {
                child->isLeaf = true;
                child->pixelCount = 1;
                child->sumAlpha = qAlpha(argb);
                child->sumRed = qRed(argb);
                child->sumGreen = qGreen(argb);
                child->sumBlue = qBlue(argb);
                ++leafCount;
                return;
            }
        } else if (child->isLeaf) {
            ++child->pixelCount;
            child->sumAlpha += qAlpha(argb);
            child->sumRed += qRed(argb);
            child->sumGreen += qGreen(argb);
            child->sumBlue += qBlue(argb);
            return;
        }
        node = child;
    }
}

// Frees the nodes flagged by reduce, which has already nulled their parents' pointers. Moving the
// unique_ptr elements leaves the surviving nodes at their addresses, so links to them stay valid.
void OctreeQuantizer::purgeRemoved(int level)
{
    auto& list = levelLists[level];
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::unique_ptr<Node>& n) { return n->removed; }),
               list.end());
}

void OctreeQuantizer::reduce(int target)
{
    // Works from the bottom up, so the children of a node at this level are all leaves holding
    // their totals by the time they are merged. The root is in no list and is never merged.
    for (int level = 4; level >= 0; --level) {
        bool done = false;
        bool merged = false;
        for (const std::unique_ptr<Node>& np : levelLists[level]) {
            Node* node = np.get();
            if (node->childCount <= 0)
                continue;
            for (Node*& child : node->children) {
                if (!child)
                    continue;
                node->pixelCount += child->pixelCount;
                node->sumAlpha += child->sumAlpha;
                node->sumRed += child->sumRed;
                node->sumGreen += child->sumGreen;
                node->sumBlue += child->sumBlue;
                child->removed = true;
                child = nullptr;
                --leafCount;
            }
            node->childCount = 0;
            node->isLeaf = true;
            // Merging k leaves lowers the count by k - 1: three leaves take 513 down to 511, while
            // a single child leaves it unchanged and only shortens the path.
            ++leafCount;
            merged = true;
            if (leafCount <= target) {
                done = true;
                break;
            }
        }
        if (merged)
            purgeRemoved(level + 1);
        if (done)
            return;
    }
}

void OctreeQuantizer::addImage(const QImage& image)
{
    // A run of one colour ends in the same leaf until the tree is reduced:
    // count the repeats there without walking down again.
    Node* lastLeaf = nullptr;
    QRgb lastColor = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            if (lastLeaf && c == lastColor) {
                ++lastLeaf->pixelCount;
                lastLeaf->sumAlpha += qAlpha(c);
                lastLeaf->sumRed += qRed(c);
                lastLeaf->sumGreen += qGreen(c);
                lastLeaf->sumBlue += qBlue(c);
                continue;
            }
            insertColor(c);
            // reduce may free the remembered leaf, so the pointer is dropped here and set again
            // only if the tree was left alone.
            lastLeaf = nullptr;
            if (leafCount > reduceThreshold) {
                reduce(reduceThreshold);
                continue;
            }
            lastLeaf = leafOf(c);
            lastColor = c;
        }
    }
}

// Numbers the leaves depth first from nextIndex and returns the next free number. An inner node
// ends up with the number of the first leaf under its last child, which indexOf uses for colours
// without a leaf: if its two children hold leaves 0 to 2 and 3 to 4, it keeps 3.
int OctreeQuantizer::assignPalette(Node* node, QVector<QRgb>& palette, int nextIndex)
{
    // Has to come before any numbering, since merged leaves would take their numbers with them.
    // The recursive calls find nothing left to merge.
    if (leafCount > maxColors)
        reduce(maxColors);
    if (node->isLeaf) {
        node->paletteIndex = nextIndex;
        if (nextIndex >= 0 && nextIndex < palette.size() && node->pixelCount > 0) {
            const qint64 n = node->pixelCount;
            // Integer division drops the fraction: red values 100, 101 and 101 sum to 302 and give
            // 100.
            palette[nextIndex] = qRgba(int(node->sumRed / n), int(node->sumGreen / n), int(node->sumBlue / n),
                                       int(node->sumAlpha / n));
        }
        return nextIndex + 1;
    }
    for (Node* child : node->children) {
        if (!child)
            continue;
        node->paletteIndex = nextIndex;
        nextIndex = assignPalette(child, palette, nextIndex);
    }
    return nextIndex;
}

QVector<QRgb> OctreeQuantizer::paletteVector()
{
    // Sized before assignPalette reduces the tree, so entries past the last leaf can stay 0;
    // quantizeImage copies only the colours that pixels use.
    QVector<QRgb> palette(leafCount, 0u);
    assignPalette(root.get(), palette, 0);
    return palette;
}

OctreeQuantizer::Node* OctreeQuantizer::leafOf(QRgb argb) const
{
    Node* node = root.get();
    for (int level = 0; level < 6; ++level) {
        Node* child = node->children[childIndex(argb, level)];
        if (!child)
            return nullptr;
        if (child->isLeaf)
            return child;
        node = child;
    }
    return nullptr;
}

// Dithering can produce colours that were never inserted. For those the deepest node on the path
// supplies its number, which belongs to a leaf sharing the same leading bits.
int OctreeQuantizer::indexOf(QRgb argb) const
{
    const Node* node = root.get();
    for (int level = 0; level < 6; ++level) {
        const Node* child = node->children[childIndex(argb, level)];
        if (!child)
            return node->paletteIndex;
        if (child->isLeaf)
            return child->paletteIndex;
        node = child;
    }
    return node->paletteIndex;
}

// The returned colours are also the target's colour table. The source keeps its pixels, because
// scanLine detaches the working copy before dithering writes to it. Failures found here are thrown
// as QString.
QVector<QRgb> quantizeImage(const QImage& source, QImage& target, int width, int height, int maxColors,
                            bool dither, bool serpentine)
{
    if (source.width() != width || source.height() != height)
        throw QStringLiteral("Quantizer: image size %1x%2 differs from the given size %3x%4")
            .arg(source.width()).arg(source.height()).arg(width).arg(height);
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (target.format() != QImage::Format_Indexed8 || target.width() != width || target.height() != height) {
        target = QImage(width, height, QImage::Format_Indexed8);
        if (width > 0 && height > 0 && target.isNull())
            throw QStringLiteral("Quantizer: out of memory for a %1x%2 image").arg(width).arg(height);
    }
    if (width <= 0 || height <= 0) {
        target.setColorTable({});
        return {};
    }

    OctreeQuantizer quantizer;
    quantizer.setMaxColors(maxColors);
    quantizer.addImage(image);
    const QVector<QRgb> palette = quantizer.paletteVector();
    auto paletteAt = [&palette](int i) { return i >= 0 && i < palette.size() ? palette[i] : 0u; };

    // The tree no longer changes: equal neighbours share one look-up.
    QRgb lastColor = 0;
    // -1 marks that nothing is cached yet; colour 0 is a valid pixel value and cannot serve as the
    // marker.
    int lastIndex = -1;
    std::vector<quint8> indices(size_t(width) * size_t(height));
    if (dither) {
        for (int y = 0; y < height; ++y) {
            const bool reverse = serpentine && (y & 1);
            // Odd serpentine rows run right to left; the step also swaps the sides of ahead and
            // behind, so the weights are mirrored.
            const int step = reverse ? -1 : 1;
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            QRgb* below = y + 1 < height ? reinterpret_cast<QRgb*>(image.scanLine(y + 1)) : nullptr;
            for (int k = 0; k < width; ++k) {
                const int x = reverse ? width - 1 - k : k;
                const QRgb c = line[x];
                if (c != lastColor || lastIndex < 0) {
                    lastColor = c;
                    lastIndex = quantizer.indexOf(c);
                }
                const int index = lastIndex;
                indices[size_t(y) * width + x] = quint8(index);
                const QRgb p = paletteAt(index);
                if (p == c)
                    continue;   // no error to spread: the neighbours stay as they are
                const int err[4] = {qAlpha(c) - qAlpha(p), qRed(c) - qRed(p), qGreen(c) - qGreen(p),
                                    qBlue(c) - qBlue(p)};
                // Neighbours: ahead in this row, then behind / below / ahead in the next row.
                auto spread = [&err](QRgb& n, int weight) {
                    // Division truncates toward zero, so part of the error is lost: an error of 10
                    // passes on 4, 1, 3 and 0 with the weights 7, 3, 5 and 1, which is 8 in all.
                    const int a = clampChannel(qAlpha(n) + err[0] * weight / 16);
                    const int r = clampChannel(qRed(n) + err[1] * weight / 16);
                    const int g = clampChannel(qGreen(n) + err[2] * weight / 16);
                    const int b = clampChannel(qBlue(n) + err[3] * weight / 16);
                    n = qRgba(r, g, b, a);
                };
                const int ahead = x + step, behind = x - step;
                const bool aheadIn = ahead >= 0 && ahead < width, behindIn = behind >= 0 && behind < width;
                if (aheadIn)
                    spread(line[ahead], floydSteinbergWeights[5]);
                if (below) {
                    if (behindIn)
                        spread(below[behind], floydSteinbergWeights[6]);
                    spread(below[x], floydSteinbergWeights[7]);
                    if (aheadIn)
                        spread(below[ahead], floydSteinbergWeights[8]);
                }
            }
        }
    }

    // Number the colours by first occurrence.
    QVector<QRgb> result;
    // Keyed by colour, not by palette index, so leaves with equal averages share one entry and
    // unused leaves get none. Palette indices 7, 7, 2, 7 with two different colours become 0, 0,
    // 1, 0.
    QHash<QRgb, int> position;
    lastIndex = -1;
    bool havePosition = false;
    int lastPaletteIndex = 0;
    uchar lastPosition = 0;
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = target.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int index;
            if (dither) {
                index = indices[size_t(y) * width + x];
            } else {
                if (line[x] != lastColor || lastIndex < 0) {
                    lastColor = line[x];
                    lastIndex = quantizer.indexOf(line[x]);
                }
                index = lastIndex;
            }
            if (!havePosition || index != lastPaletteIndex) {
                const QRgb colour = paletteAt(index);
                auto it = position.constFind(colour);
                if (it == position.constEnd()) {
                    it = position.insert(colour, int(result.size()));
                    result.append(colour);
                }
                havePosition = true;
                lastPaletteIndex = index;
                lastPosition = uchar(it.value());
            }
            out[x] = lastPosition;
        }
    }
    target.setColorTable(result);
    return result;
}
