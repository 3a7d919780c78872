// Benjamini-Hochberg's step-up adjustment of a family of p-values.
#include "figures/multiplicity.h"

#include <algorithm>

std::vector<std::optional<double>> adjustedPValues(const std::vector<std::optional<double>>& p) {
    // Absent p-values are left out of the family, stay absent in the result, and do not count
    // towards m.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *p[a] < *p[b]; });
    std::vector<std::optional<double>> out(p.size());
    const double m = static_cast<double>(order.size());
    double least = 1;
    // Working down from the largest p, the running minimum of p·m/rank keeps the adjusted values
    // ordered and at most 1. For p {0.01, 0.04, 0.03}: 0.04·3/3 = 0.04, then 0.03·3/2 = 0.045
    // becomes 0.04, then 0.01·3/1 = 0.03, giving {0.03, 0.04, 0.04}.
    for (std::size_t k = order.size(); k-- > 0;) {
        least = std::min(least, *p[order[k]] * m / static_cast<double>(k + 1));
        out[order[k]] = least;
    }
    return out;
}
