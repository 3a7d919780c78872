// A stored job's files, expanded, into a folder of the name the job was stored from.
#include "store/job_loader.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "store/compressed_text.h"

namespace fs = std::filesystem;

std::string extractJob(Store& store, const std::string& id, const fs::path& under) {
    soci::session& sql = *store.session;
    // SOCI fetches at most as many rows as the vector holds and shrinks it to the count fetched.
    // Two slots are enough to tell one match from several without reading every job.
    std::vector<std::string> matches(2);
    sql << "SELECT job_id FROM jobs WHERE job_id = :id", soci::use(id), soci::into(matches);
    if (matches.empty()) {
        // The exact query left the vector empty, so it is grown back to two before the prefix
        // query.
        matches.resize(2);
        // A prefix such as "abc" matches both "abc1" and "abcd"; two matches raise the ambiguity
        // error below rather than picking one.
        const std::string prefix = id + "%";
        sql << "SELECT job_id FROM jobs WHERE job_id LIKE :prefix ORDER BY job_id",
            soci::use(prefix), soci::into(matches);
    }
    if (matches.empty()) throw StoreError(store.name + ": no stored job " + id);
    if (matches.size() > 1) throw StoreError(store.name + ": more than one stored job starts with " + id);
    const std::string jobId = matches.front();
    std::string folder;
    sql << "SELECT folder FROM jobs WHERE job_id = :id", soci::use(jobId), soci::into(folder);
    // Only the last component of the stored folder name is used, so the job lands directly under
    // under.
    const fs::path dir = under / fs::path(folder).filename();
    fs::create_directories(dir);
    soci::rowset<soci::row> files =
        (sql.prepare << "SELECT name, size, content FROM files WHERE job_id = :id", soci::use(jobId));
    for (const soci::row& file : files) {
        const std::string name = file.get<std::string>(0);
        const auto size = static_cast<std::size_t>(file.get<long long>(1));
        // The stored size is handed to expandedText, and a nullopt back counts as damage.
        const std::optional<std::string> bytes = expandedText(file.get<std::string>(2), size);
        // A name with directory parts, such as sub/x.txt, also counts as damage, so every file is
        // written directly inside dir.
        if (!bytes || fs::path(name).filename() != name)
            throw StoreError(store.name + ": job " + jobId + ": the stored file " + name +
                             " is damaged");
        std::ofstream out(dir / name, std::ios::binary);
        out << *bytes;
        if (!out.flush()) throw StoreError("cannot write " + (dir / name).string());
    }
    return dir.filename().string();
}

ScratchFolder::ScratchFolder() {
    const fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "benchreport.XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer in place and creates the folder, so
    // pattern holds the real path only once it succeeds.
    if (!mkdtemp(pattern.data())) throw StoreError("cannot make a temporary folder in " + base.string());
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without notice.
    fs::remove_all(path_, ec);
}

std::vector<HistoryJob> historyJobs(Store& store, const std::optional<std::string>& program) {
    soci::session& sql = *store.session;
    // The same program filter is appended to all three queries, and rows binds the program only
    // when there is one.
    const std::string only = program ? " WHERE j.program = :program" : "";
    std::vector<HistoryJob> jobs;
    // at maps each job id to its index in jobs, so the labels and ranks read by the later queries
    // attach to the job read first. Rows for ids not found there are skipped.
    std::map<std::string, std::size_t> at;
    const auto text = [](const soci::row& row, std::size_t column, const std::string& absent) {
        return row.get_indicator(column) == soci::i_null ? absent : row.get<std::string>(column);
    };
    const auto rows = [&](const std::string& query) {
        return program ? soci::rowset<soci::row>((sql.prepare << query, soci::use(*program)))
                       : soci::rowset<soci::row>(sql.prepare << query);
    };
    for (const soci::row& row :
         rows("SELECT j.job_id, j.program, j.work, j.ranks, j.workload_digest, j.hosts,"
              " j.renderers, j.started, j.rate FROM jobs j" + only)) {
        HistoryJob job;
        job.id = row.get<std::string>(0);
        // A NULL program, digest or ranks becomes "-", a NULL start time becomes "", and a NULL
        // rate leaves rate empty.
        job.program = text(row, 1, "-");
        job.work = row.get<std::string>(2);
        job.ranks = row.get_indicator(3) == soci::i_null ? "-" : std::to_string(row.get<long long>(3));
        job.digest = text(row, 4, "-");
        job.hosts = row.get<std::string>(5);
        job.renderers = row.get<std::string>(6);
        job.started = text(row, 7, "");
        if (row.get_indicator(8) != soci::i_null) job.rate = row.get<double>(8);
        at[job.id] = jobs.size();
        jobs.push_back(std::move(job));
    }
    for (const soci::row& row :
         rows("SELECT l.job_id, l.name, l.value FROM labels l JOIN jobs j ON j.job_id = l.job_id" + only)) {
        const auto found = at.find(row.get<std::string>(0));
        if (found != at.end()) jobs[found->second].labels[row.get<std::string>(1)] = row.get<std::string>(2);
    }
    for (const soci::row& row :
         rows("SELECT r.job_id, r.rank, r.rate, r.image_sha256 FROM ranks r"
              " JOIN jobs j ON j.job_id = r.job_id" + only)) {
        const auto found = at.find(row.get<std::string>(0));
        if (found == at.end()) continue;
        HistoryJob& job = jobs[found->second];
        const int rank = static_cast<int>(row.get<long long>(1));
        if (row.get_indicator(2) != soci::i_null) job.rankRates[rank] = row.get<double>(2);
        if (row.get_indicator(3) != soci::i_null) job.images[rank] = row.get<std::string>(3);
    }
    return jobs;
}
