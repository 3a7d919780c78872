// The pictures' sections of the pages, each picture a data: URL of its PNG.
#include "outputs/picture_html.h"

#include "outputs/html_page.h"

namespace {

// Builds one figure for a PNG's bytes. When no bytes were read, a muted "(not read)" note takes
// the image's place, so the caption and the figure's slot in the row stay. The caption is escaped
// for both the alt attribute and the figcaption.
std::string figure(const std::string& png, const std::string& caption) {
    const std::string image = png.empty()
        ? "<p class=\"muted\">(not read)</p>"
        : "<img alt=\"" + htmlEscaped(caption) +
              "\" src=\"data:image/png;base64," + base64Of(png) + "\">";
    return "<figure>" + image + "<figcaption>" + htmlEscaped(caption) + "</figcaption></figure>\n";
}

}  // namespace

std::string imageGroupsHtml(const std::vector<ImageGroup>& groups) {
    if (groups.empty()) return "";
    std::string out = "<h2>Pictures</h2>\n<p class=\"muted\">Each rank's window after its last "
                      "measured frame; each distinct picture once.</p>\n<div class=\"shots\" "
                      "id=\"pictures\">\n";
    // Only the first imageGroupsShown groups are embedded. For example, with 20 groups and 16
    // shown, 16 figures are written and the note below reads "4 more distinct pictures".
    for (std::size_t i = 0; i < groups.size() && i < imageGroupsShown; ++i)
        out += figure(groups[i].png, imageGroupLine(groups[i]));
    out += "</div>\n";
    if (groups.size() > imageGroupsShown) {
        out += "<p class=\"muted\">" + std::to_string(groups.size() - imageGroupsShown) +
               " more distinct pictures (see --json).</p>\n";
    }
    return out;
}

std::string picturePairsHtml(const PictureCheck& check) {
    if (check.pairs.empty()) return "";
    // The first line is the section's lead and each later line heads one pair, so pair i's heading
    // is lines[i + 1].
    const std::vector<std::string> lines = pictureLines(check);
    std::string out = "<h2>Pictures</h2>\n<p class=\"muted\">" + htmlEscaped(lines.front()) +
                      "</p>\n<div id=\"pictures\">\n";
    for (std::size_t i = 0; i < check.pairs.size() && i < picturePairsShown; ++i) {
        const PicturePair& pair = check.pairs[i];
        out += "<h3>" + htmlEscaped(lines[i + 1]) + "</h3>\n<div class=\"shots\">\n" +
               figure(pair.basePng, "base") + figure(pair.newPng, "new");
        // A difference image is added only for a pair that is not identical and has a difference
        // computed. Identical pairs show base and new alone.
        if (!pair.identical && pair.difference)
            out += figure(pair.differencePng, "difference (magenta: pixels that differ)");
        out += "</div>\n";
    }
    out += "</div>\n";
    if (check.pairs.size() > picturePairsShown) {
        out += "<p class=\"muted\">" + std::to_string(check.pairs.size() - picturePairsShown) +
               " more pairs of pictures (see --json).</p>\n";
    }
    return out;
}
