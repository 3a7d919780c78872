// The ranks' pictures on the pages: on a job's page each distinct picture once, small, with
// the ranks that drew it; on a comparison's page base, new and their difference per pair.
#pragma once

#include <string>
#include <vector>

#include "figures/picture_comparison.h"
#include "reading/rank_image.h"

// At most this many distinct pictures are embedded in a job's page.
inline constexpr std::size_t imageGroupsShown = 16;

// Empty without pictures.
std::string imageGroupsHtml(const std::vector<ImageGroup>& groups);
std::string picturePairsHtml(const PictureCheck& check);
