// Base against new, rank by rank: did the two sides draw the same picture? Identical digests
// are the same picture; otherwise both PNGs are decoded and compared pixel by pixel: how many
// pixels differ, the largest difference of a channel, and the PSNR over all channels. A PSNR
// at or above the tolerance is the same picture rasterised slightly differently (llvmpipe
// against softpipe: 9 of 2,073,600 pixels after 12 frames, 68.9 dB); below it the sides drew
// different pictures (shardfall's 12th frame without its triangles: 27.0 dB).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "reading/job_json.h"
#include "reading/png_image.h"

inline constexpr double defaultMinPsnr = 40;

struct PixelDifference {
    std::size_t pixels = 0;     // in each picture
    std::size_t differing = 0;  // pixels with a channel that differs
    int largest = 0;            // the largest difference of one channel, 0 to 255
    std::optional<double> psnrDb;  // absent when no pixel differs
};

// The two pictures have the same size.
PixelDifference pixelDifference(const RgbImage& base, const RgbImage& next);

// The base picture darkened to a quarter, the pixels that differ in magenta.
RgbImage differenceImage(const RgbImage& base, const RgbImage& next);

// One pair of pictures and the ranks that drew it: base's picture on base, new's on new.
struct PicturePair {
    std::vector<int> ranks;
    RankImage baseImage, newImage;
    bool identical = false;               // the same digest
    std::optional<PixelDifference> difference;  // when not identical and both decoded
    std::optional<std::string> problem;   // a file that could not be read or decoded, or sizes
    bool matches = false;                 // identical, or within the tolerance
    std::string basePng, newPng, differencePng;  // for the page, the first pairs only
};

struct PictureCheck {
    // true when every pair matches, false when one does not, absent when not both sides were
    // captured (no rank with a picture on both).
    std::optional<bool> picturesMatch;
    double minPsnr = defaultMinPsnr;
    std::vector<PicturePair> pairs;  // by lowest rank
    std::string summary;             // the first pair that does not match, for the gate's line
    std::vector<std::string> notes;  // ranks pictured on one side only, runs of a side that differ
};

// Pairs beyond this many are compared but not shown on the page.
inline constexpr std::size_t picturePairsShown = 8;

// Each side's runs, each run the job.json of every folder it was read from. A rank's picture on
// a side is that of the first run that has one.
PictureCheck comparePictures(const std::vector<std::vector<JobMetadata>>& baseRuns,
                             const std::vector<std::vector<JobMetadata>>& newRuns, double minPsnr);

// The check as lines of text: the tolerance, then each pair with its ranks; empty when no rank
// was pictured on both sides.
std::vector<std::string> pictureLines(const PictureCheck& check);

// "identical" or "1,234 of 2,073,600 pixels differ, largest channel difference 255, PSNR 6.1 dB"
std::string pairText(const PicturePair& pair);
