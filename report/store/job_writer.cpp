// The job's row is inserted first, with ON CONFLICT DO NOTHING: a job another writer stored
// meanwhile inserts no row, and the transaction ends without writing anything else. Ranks,
// frames and files go in as bulk inserts.
#include "store/job_writer.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// UTC time to the second, in ISO 8601 form with a Z suffix; its 20 characters fit the 32-byte
// buffer.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// SOCI binds an absent value as NULL through an indicator.
template <typename T>
struct Nullable {
    T value{};
    // The indicator starts as NULL and becomes i_ok only when a value is given. An absent value
    // leaves value default-constructed, and the database never sees it.
    soci::indicator indicator = soci::i_null;
    explicit Nullable(const std::optional<T>& from) {
        if (from) {
            value = *from;
            indicator = soci::i_ok;
        }
    }
};

}  // namespace

StoreOutcome storeJob(Store& store, const StoredJob& job) {
    try {
        soci::session& sql = *store.session;
        WriteTransaction transaction(store);
        // One timestamp is taken per call, so stored_at is the time of writing, not the time of
        // the job.
        const std::string storedAt = utcNow();
        Nullable program(job.program), seriesId(job.seriesId), seriesRun(job.seriesRun),
            started(job.started), ended(job.ended), digest(job.workloadDigest),
            programSha(job.programSha256), launcher(job.launcherPath);
        Nullable exitStatus(job.exitStatus), ranks(job.ranks);
        // A NaN or infinite summed rate is stored as NULL rather than as a number.
        Nullable rate(job.rate && std::isfinite(*job.rate) ? job.rate : std::nullopt);
        soci::statement insert =
            (sql.prepare << "INSERT INTO jobs (job_id, stored_at, program, series_id, series_run,"
                            " folder, source, started, ended, exit_status, ranks, hosts, renderers,"
                            " work, workload_digest, rate, frames, program_sha256, launcher_path,"
                            " facts) VALUES (:id, :stored, :program, :series, :run, :folder,"
                            " :source, :started, :ended, :status, :ranks, :hosts, :renderers,"
                            " :work, :digest, :rate, :frames, :sha, :launcher, :facts)"
                            " ON CONFLICT (job_id) DO NOTHING",
             soci::use(job.id), soci::use(storedAt), soci::use(program.value, program.indicator),
             soci::use(seriesId.value, seriesId.indicator),
             soci::use(seriesRun.value, seriesRun.indicator), soci::use(job.folder),
             soci::use(job.source), soci::use(started.value, started.indicator),
             soci::use(ended.value, ended.indicator),
             soci::use(exitStatus.value, exitStatus.indicator),
             soci::use(ranks.value, ranks.indicator), soci::use(job.hosts),
             soci::use(job.renderers), soci::use(job.work),
             soci::use(digest.value, digest.indicator), soci::use(rate.value, rate.indicator),
             soci::use(job.frames), soci::use(programSha.value, programSha.indicator),
             soci::use(launcher.value, launcher.indicator), soci::use(job.facts));
        // execute(true) runs the insert with its bound values, and get_affected_rows then tells a
        // new row from a conflict.
        insert.execute(true);
        // No affected row means the job_id was already there, so returning here skips every other
        // insert and the commit.
        if (insert.get_affected_rows() == 0) return StoreOutcome::AlreadyStored;

        // Labels go in as one bulk insert of three parallel vectors, one row per label.
        if (!job.labels.empty()) {
            std::vector<std::string> ids, names, values;
            for (const auto& [name, value] : job.labels) {
                ids.push_back(job.id);
                names.push_back(name);
                values.push_back(value);
            }
            sql << "INSERT INTO labels (job_id, name, value) VALUES (:id, :name, :value)",
                soci::use(ids), soci::use(names), soci::use(values);
        }

        // The ranks and frames columns are built as parallel vectors, one entry per rank and one
        // per frame, so each table takes a single bulk insert.
        std::vector<std::string> ids;
        std::vector<long long> rankNumbers, frameCounts;
        std::vector<std::string> hosts, vendors, renderers, versions, provenances, states, images;
        std::vector<soci::indicator> vendorSet, rendererSet, versionSet, provenanceSet, stateSet,
            imageSet, medianSet;
        std::vector<double> totals, rates, medians;
        std::vector<soci::indicator> totalSet, rateSet;
        // A non-finite value is bound as NULL. The 0 pushed beside it only keeps the vectors the
        // same length and is not stored.
        const auto finite = [](double value, std::vector<double>& into,
                               std::vector<soci::indicator>& set) {
            into.push_back(std::isfinite(value) ? value : 0);
            set.push_back(std::isfinite(value) ? soci::i_ok : soci::i_null);
        };
        std::vector<std::string> frameIds;
        std::vector<long long> frameRanks, frameNumbers;
        std::vector<double> frameSeconds, frameRates;
        // An absent text is bound as NULL with an empty placeholder, which keeps each column
        // vector aligned with the ranks.
        const auto optional = [](const std::optional<std::string>& value,
                                 std::vector<std::string>& into,
                                 std::vector<soci::indicator>& set) {
            into.push_back(value.value_or(""));
            set.push_back(value ? soci::i_ok : soci::i_null);
        };
        for (const StoredRank& rank : job.ranksStored) {
            // Every row repeats the job id because bulk binding needs one value per row for each
            // column.
            ids.push_back(job.id);
            rankNumbers.push_back(rank.rank);
            hosts.push_back(rank.host);
            optional(rank.glVendor, vendors, vendorSet);
            optional(rank.glRenderer, renderers, rendererSet);
            optional(rank.glVersion, versions, versionSet);
            optional(rank.provenance, provenances, provenanceSet);
            optional(rank.machineState, states, stateSet);
            optional(rank.imageSha256, images, imageSet);
            frameCounts.push_back(rank.frames);
            finite(rank.totalTime, totals, totalSet);
            finite(rank.rate, rates, rateSet);
            // The median is NULL when the rank had no spread figures; otherwise it is stored as it
            // is.
            medians.push_back(rank.medianFrameTime.value_or(0));
            medianSet.push_back(rank.medianFrameTime ? soci::i_ok : soci::i_null);
            // Frames are numbered from 1 in capture order. frameRates is indexed with the same i,
            // relying on captureJob pushing seconds and rates in pairs.
            for (std::size_t i = 0; i < rank.frameSeconds.size(); ++i) {
                frameIds.push_back(job.id);
                frameRanks.push_back(rank.rank);
                frameNumbers.push_back(static_cast<long long>(i + 1));
                frameSeconds.push_back(rank.frameSeconds[i]);
                frameRates.push_back(rank.frameRates[i]);
            }
        }
        // Each bulk insert runs only when it has rows, so a job with no ranks, frames or files
        // issues no statement with empty bound vectors.
        if (!ids.empty()) {
            sql << "INSERT INTO ranks (job_id, rank, host, gl_vendor, gl_renderer, gl_version,"
                   " provenance, machine_state, image_sha256, frames, total_time, rate,"
                   " median_frame_time) VALUES (:id, :rank, :host, :vendor, :renderer, :version,"
                   " :provenance, :state, :image, :frames, :total, :rate, :median)",
                soci::use(ids), soci::use(rankNumbers), soci::use(hosts),
                soci::use(vendors, vendorSet), soci::use(renderers, rendererSet),
                soci::use(versions, versionSet), soci::use(provenances, provenanceSet),
                soci::use(states, stateSet), soci::use(images, imageSet), soci::use(frameCounts),
                soci::use(totals, totalSet), soci::use(rates, rateSet), soci::use(medians, medianSet);
        }
        if (!frameIds.empty()) {
            sql << "INSERT INTO frames (job_id, rank, frame, seconds, rate)"
                   " VALUES (:id, :rank, :frame, :seconds, :rate)",
                soci::use(frameIds), soci::use(frameRanks), soci::use(frameNumbers),
                soci::use(frameSeconds), soci::use(frameRates);
        }
        // Files keep their compressed content and original size, which extractJob later passes to
        // expandedText.
        std::vector<std::string> fileIds, fileNames, contents;
        std::vector<long long> sizes;
        for (const StoredFile& file : job.files) {
            fileIds.push_back(job.id);
            fileNames.push_back(file.name);
            sizes.push_back(file.size);
            contents.push_back(file.content);
        }
        if (!fileIds.empty()) {
            sql << "INSERT INTO files (job_id, name, size, content) VALUES (:id, :name, :size,"
                   " :content)",
                soci::use(fileIds), soci::use(fileNames), soci::use(sizes), soci::use(contents);
        }
        // The transaction is committed only here, and every insert above belongs to it.
        transaction.commit();
        return StoreOutcome::Stored;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& error) {
        throw StoreError(store.name + ": job " + job.id + " not stored: " + databaseMessage(error));
    }
}
