#pragma once

#include <QImage>
#include <QRgb>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

// Reduces a true-colour image to at most maxColors colours (255 at every
// caller) and writes one 8-bit index per pixel into target.
//
// source is converted to ARGB32 first (it is never modified); width and height
// must be its size. target becomes an Indexed8 image of that size whose
// colour table is the returned list. The list holds the distinct colours of
// the result in the order of their first occurrence in row-major order; the
// indices written are positions in it. With dither, Floyd-Steinberg error
// diffusion is applied; serpentine scans odd rows right to left.
QVector<QRgb> quantizeImage(const QImage& source, QImage& target, int width, int height, int maxColors,
                            bool dither, bool serpentine);

// Octree over the alpha, red, green and blue bits (alpha most significant),
// six levels deep. A local object of one quantizeImage call.
class OctreeQuantizer
{
public:
    struct Node
    {
        int childCount = 0;
        Node* parent = nullptr;
        std::array<Node*, 16> children{};   // owned by the level lists
        bool isLeaf = false;
        bool removed = false;
        qint64 pixelCount = 0;
        qint64 sumAlpha = 0, sumRed = 0, sumGreen = 0, sumBlue = 0;
        int paletteIndex = 0;
    };

    OctreeQuantizer();
    ~OctreeQuantizer();
    OctreeQuantizer(const OctreeQuantizer&) = delete;
    OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

    void setMaxColors(int n);
    void insertColor(QRgb argb);
    void reduce(int target);
    void addImage(const QImage& image);      // ARGB32
    int assignPalette(Node* node, QVector<QRgb>& palette, int nextIndex);
    QVector<QRgb> paletteVector();
    int indexOf(QRgb argb) const;
    Node* leafOf(QRgb argb) const;           // the leaf argb ends in, null if none

    int leafCount = 0;
    int maxColors = 255;
    int reduceThreshold = 512;
    std::unique_ptr<Node> root;
    // List i owns the nodes created at level i, in creation order.
    std::array<std::vector<std::unique_ptr<Node>>, 6> levelLists;

private:
    void purgeRemoved(int level);
};
