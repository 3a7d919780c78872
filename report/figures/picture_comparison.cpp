// Comparing the two sides' pictures rank by rank: digests first, pixels where they differ.
#include "figures/picture_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "reading/job_provenance.h"

namespace {

// rank -> its picture on one side (the first run with one), and the digests of all its runs.
struct SidePictures {
    // emplace never overwrites, so the picture from the earliest run that has one stays for each
    // rank.
    std::map<int, RankImage> first;
    std::map<int, std::set<std::string>> digests;
};

SidePictures picturesOf(const std::vector<std::vector<JobMetadata>>& runs) {
    SidePictures out;
    for (const std::vector<JobMetadata>& run : runs) {
        for (const JobMetadata& job : run) {
            for (const DisplayInfo& display : job.displays) {
                if (!display.image) continue;
                out.first.emplace(display.rank, *display.image);
                // Every run's digest goes in, even after first is filled; more than one digest for
                // a rank means the runs of this side drew different pictures.
                out.digests[display.rank].insert(display.image->sha256);
            }
        }
    }
    return out;
}

struct Loaded {
    std::string png;
    std::optional<RgbImage> image;
    std::string problem;
};

// Reads the whole file and decodes it. On failure problem names the file and image stays empty,
// but png keeps any bytes that were read.
Loaded load(const RankImage& image) {
    Loaded out;
    std::ifstream in(image.file, std::ios::binary);
    if (!in) {
        out.problem = image.file.string() + ": cannot be read";
        return out;
    }
    out.png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    DecodedPng decoded = decodePng(out.png);
    if (!decoded.image) out.problem = image.file.string() + ": not a PNG (" + decoded.error + ")";
    out.image = std::move(decoded.image);
    return out;
}

// Puts a comma before digit i when the digits left from i are a multiple of three: "2073600" gets
// commas before i = 1 and i = 4, giving "2,073,600".
std::string countText(std::size_t count) {
    std::string digits = std::to_string(count), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ranksText(const std::vector<int>& ranks) {
    return (ranks.size() == 1 ? "rank " : "ranks ") + rankRanges(ranks);
}

}  // namespace

// Both images must have the same size; pixels counts RGB triples, three bytes each.
PixelDifference pixelDifference(const RgbImage& base, const RgbImage& next) {
    PixelDifference out;
    out.pixels = base.pixels.size() / 3;
    double squares = 0;
    for (std::size_t p = 0; p < out.pixels; ++p) {
        bool differs = false;
        for (std::size_t c = 3 * p; c < 3 * p + 3; ++c) {
            const int d = std::abs(static_cast<int>(base.pixels[c]) - static_cast<int>(next.pixels[c]));
            if (d == 0) continue;
            differs = true;
            out.largest = std::max(out.largest, d);
            squares += static_cast<double>(d) * d;
        }
        // The bool adds 1 for each pixel with at least one differing channel.
        out.differing += differs;
    }
    // Left absent when no pixel differs, because a mean square of 0 would make the logarithm
    // infinite.
    if (out.differing > 0) {
        // The mean runs over every channel of every pixel, equal ones included. A mean square of 1
        // gives 10 * log10(65025), about 48.1 dB, which is above the default 40.
        const double meanSquare = squares / static_cast<double>(base.pixels.size());
        out.psnrDb = 10 * std::log10(255.0 * 255.0 / meanSquare);
    }
    return out;
}

RgbImage differenceImage(const RgbImage& base, const RgbImage& next) {
    RgbImage out = base;
    for (std::size_t p = 0; 3 * p < out.pixels.size(); ++p) {
        const bool differs = base.pixels[3 * p] != next.pixels[3 * p] ||
                             base.pixels[3 * p + 1] != next.pixels[3 * p + 1] ||
                             base.pixels[3 * p + 2] != next.pixels[3 * p + 2];
        for (std::size_t c = 3 * p; c < 3 * p + 3; ++c)
            out.pixels[c] = differs ? (c == 3 * p + 1 ? 0 : 255) : base.pixels[c] / 4;
    }
    return out;
}

std::string pairText(const PicturePair& pair) {
    // The checks run in order: an identical digest, then a problem. Only then may difference be
    // dereferenced, so every other pair must carry one.
    if (pair.identical) return "identical";
    if (pair.problem) return *pair.problem;
    const PixelDifference& d = *pair.difference;
    // The digests differ but no pixel does, for example the same image encoded differently.
    if (!d.psnrDb) return "the same pixels";
    char psnr[32];
    std::snprintf(psnr, sizeof psnr, "%.1f", *d.psnrDb);
    return countText(d.differing) + " of " + countText(d.pixels) +
           " pixels differ, largest channel difference " + std::to_string(d.largest) + ", PSNR " +
           psnr + " dB";
}

PictureCheck comparePictures(const std::vector<std::vector<JobMetadata>>& baseRuns,
                             const std::vector<std::vector<JobMetadata>>& newRuns, double minPsnr) {
    PictureCheck out;
    out.minPsnr = minPsnr;
    const SidePictures base = picturesOf(baseRuns), next = picturesOf(newRuns);
    // For each side, lists the ranks whose runs drew more than one digest; only the first run's
    // picture is compared.
    for (const auto& [side, pictures] : {std::pair{"base", &base}, std::pair{"new", &next}}) {
        std::vector<int> varied;
        for (const auto& [rank, digests] : pictures->digests) {
            if (digests.size() > 1) varied.push_back(rank);
        }
        if (!varied.empty())
            out.notes.push_back(std::string("pictures: the runs of ") + side + " drew different " +
                                "pictures on " + ranksText(varied) + "; the first run's compared");
    }
    std::vector<int> oneSided;
    // (base digest, new digest) -> its pair: every distinct pair is decoded once.
    std::map<std::pair<std::string, std::string>, std::size_t> pairOf;
    for (const auto& [rank, image] : base.first) {
        const auto other = next.first.find(rank);
        if (other == next.first.end()) {
            oneSided.push_back(rank);
            continue;
        }
        // Ranks with the same (base, new) digest pair share one PicturePair, found through the
        // index stored here. Base's map is ordered by rank, so pairs appear by their lowest rank.
        const auto [at, fresh] = pairOf.emplace(std::pair{image.sha256, other->second.sha256},
                                                out.pairs.size());
        if (fresh) {
            PicturePair pair;
            pair.baseImage = image;
            pair.newImage = other->second;
            pair.identical = image.sha256 == other->second.sha256;
            out.pairs.push_back(std::move(pair));
        }
        out.pairs[at->second].ranks.push_back(rank);
    }
    // Ranks pictured only on new. They are appended after base's one-sided ranks, which is why the
    // list is sorted below.
    for (const auto& [rank, image] : next.first) {
        if (!base.first.contains(rank)) oneSided.push_back(rank);
    }
    if (!oneSided.empty()) {
        std::sort(oneSided.begin(), oneSided.end());
        out.notes.push_back("pictures: " + ranksText(oneSided) +
                            " pictured on one side only; not compared");
    }
    for (std::size_t i = 0; i < out.pairs.size(); ++i) {
        PicturePair& pair = out.pairs[i];
        // Only the first picturePairsShown pairs keep their PNG bytes for the page; the rest are
        // still compared.
        const bool shown = i < picturePairsShown;
        bool decided = true;  // a picture that cannot be read tells nothing
        if (pair.identical) {
            pair.matches = true;
            // An identical digest means one file serves both sides, so only base's file is read,
            // and its load problem is not checked.
            if (shown) pair.basePng = pair.newPng = load(pair.baseImage).png;
        } else {
            Loaded a = load(pair.baseImage), b = load(pair.newImage);
            if (!a.image || !b.image) {
                // Names the first file that failed, base's before new's.
                pair.problem = "not compared: " + (a.image ? b.problem : a.problem);
                decided = false;
            } else if (a.image->width != b.image->width || a.image->height != b.image->height) {
                pair.problem = "drawn at another size: base " + std::to_string(a.image->width) + "x" +
                               std::to_string(a.image->height) + ", new " +
                               std::to_string(b.image->width) + "x" +
                               std::to_string(b.image->height);
            } else {
                pair.difference = pixelDifference(*a.image, *b.image);
                // Matches when no pixel differs or the PSNR reaches minPsnr.
                pair.matches = !pair.difference->psnrDb || *pair.difference->psnrDb >= minPsnr;
                if (shown) pair.differencePng = encodePng(differenceImage(*a.image, *b.image));
            }
            if (shown) {
                pair.basePng = std::move(a.png);
                pair.newPng = std::move(b.png);
            }
        }
        // Unreadable pairs go to the notes and leave picturesMatch and summary alone.
        if (!decided) {
            out.notes.push_back("pictures: " + ranksText(pair.ranks) + ": " + pairText(pair));
            continue;
        }
        // Once picturesMatch is false, the summary is not overwritten, so it keeps the first pair
        // that does not match.
        if (!pair.matches && out.picturesMatch != false)
            out.summary = ranksText(pair.ranks) + ": " + pairText(pair);
        // The first decided pair starts the value from true; with no decided pair, picturesMatch
        // stays absent.
        out.picturesMatch = out.picturesMatch.value_or(true) && pair.matches;
    }
    return out;
}

std::vector<std::string> pictureLines(const PictureCheck& check) {
    std::vector<std::string> out;
    if (check.pairs.empty()) return out;
    char tolerance[64];
    std::snprintf(tolerance, sizeof tolerance, "the same picture: identical or PSNR >= %g dB",
                  check.minPsnr);
    out.emplace_back(tolerance);
    for (const PicturePair& pair : check.pairs) {
        out.push_back(ranksText(pair.ranks) + ": " + pairText(pair) +
                      (pair.identical ? " (" + shortDigest(pair.baseImage.sha256) + ")" : ""));
    }
    return out;
}
