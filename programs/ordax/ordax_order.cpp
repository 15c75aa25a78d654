// The order of an ordax job's lines.
#include "programs/ordax/ordax_order.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exit.h"
#include "programs/ordax/ordax_record_options.h"
#include "records/line_record_order.h"
#include "records/record_key_order.h"

// Turns the parsed options into the comparison the job runs on. line_order_of gathers keys, flags,
// locale and, for R keys, a salt; the record_order_of overloads then wrap that line order for the
// engine as a LineRecordOrder, or as a RecordKeyOrder when the record options ask for one. Without
// a --random-source, each line_order_of call with R keys draws a new salt, so a caller that needs
// both orders makes the line order once and passes it on.
LineOrder line_order_of(const OrdaxOptions& options) {
    LineOrder order;
    order.keys = options.keys;
    order.separator = options.separator;
    // Under -u, lines whose keys tie have to count as equal, and a last-resort comparison would
    // tell them apart; -s wants such lines left in input order.
    order.last_resort = !options.stable && !options.unique;
    order.reverse = options.reverse;
    order.locale = LineLocale::current();
    if (!options.random) return order;
    const ssize_t wanted = static_cast<ssize_t>(sizeof order.salt.words);
    if (options.random_source) {
        const std::string& name = *options.random_source;
        int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fatal(2, "ordax: open failed: %s: %s\n", quote_file_name(name).c_str(),
                  std::strerror(errno));
        ssize_t got = 0;
        // A pipe or device may hand over the salt in parts, so reading goes on until it is full; a
        // source that ends early leaves got short of wanted.
        while (got < wanted) {
            ssize_t more = read(fd, reinterpret_cast<char*>(order.salt.words) + got,
                                static_cast<size_t>(wanted - got));
            if (more < 0 && errno == EINTR) continue;
            if (more < 0)
                fatal(2, "ordax: read failed: %s: %s\n", quote_file_name(name).c_str(),
                      std::strerror(errno));
            if (more == 0) break;
            got += more;
        }
        close(fd);
        if (got < wanted)
            fatal(2, "ordax: %s: end of file\n",
                  quote_text(name, current_option_environment().utf8_quotes).c_str());
    } else if (getrandom(order.salt.words, sizeof order.salt.words, 0) != wanted) {
        fatal(2, "ordax: cannot read random bytes: %s\n", std::strerror(errno));
    }
    return order;
}

std::unique_ptr<RecordOrder> record_order_of(const OrdaxOptions& options) {
    return record_order_of(options, line_order_of(options));
}

std::unique_ptr<RecordOrder> record_order_of(const OrdaxOptions& options, const LineOrder& order) {
    const RecordRequest& request = options.records;
    if (!request.needs_record_order()) return record_order_of(order);
    // A name that was not resolved gives no field to compare by, so the first one's stored refusal
    // ends the run.
    if (!request.resolved && !request.named_keys.empty())
        fatal(2, "ordax: %s", request.named_keys.front().refusal.c_str());
    std::optional<CsvFormat> csv;
    if (request.csv) csv = csv_format_of(options);
    return std::make_unique<RecordKeyOrder>(
        order, request.resolved ? request.keys : unnamed_record_keys(options), csv,
        request.record_size == 0);
}

std::unique_ptr<RecordOrder> record_order_of(const LineOrder& order) {
    return std::make_unique<LineRecordOrder>(order);
}
