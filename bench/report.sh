#!/usr/bin/env bash
# The table of bench/run.sh from its results file ("metric server round value"
# lines): medians over the rounds, our/vsftpd ratios and the targets, then
# every round's values. Arguments: the results file, the big file's MiB.
set -euo pipefail

awk -v mib="${2:-1024}" '
function median(key,    n, i, j, t, v) {
  n = split(values[key], v, " ")
  if (n == 0 || values[key] == "") return ""
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
# The fastest way without FTP: curl against the plain HTTP endpoint, or the
# raw socket copy between two threads (curl uploads slower over HTTP than over
# FTP, so for STOR the raw copy is the ceiling).
function ceiling(kind,    a, b) {
  a = median(kind "_mb_s" SUBSEP "loopback"); b = median(kind "_raw_mb_s" SUBSEP "loopback")
  return (b != "" && b + 0 > a + 0) ? b : a
}
function fmt(x) { return x == "" ? "-" : sprintf(x + 0 >= 100 ? "%.0f" : "%.1f", x) }
function ratio(a, b) { return (a == "" || b == "" || b + 0 == 0) ? "-" : sprintf("%.3g", a / b) }
function verdict(ok) { return ok == "" ? "-" : (ok ? "met" : "MISSED") }
# One table row; limit is "" when there is none.
function row(label, metric, limit, target, ok,    o, v) {
  o = median(metric SUBSEP "pellorinnt"); v = median(metric SUBSEP "vsftpd")
  printf "%-34s %10s %10s %8s %10s %8s  %-28s %s\n", label, fmt(o), fmt(v), ratio(o, v),
    fmt(limit), ratio(o, limit), target, verdict(ok)
}
{ key = $1 SUBSEP $2; values[key] = values[key] (values[key] == "" ? "" : " ") $4; seen[$1] = 1 }
END {
  printf "%-34s %10s %10s %8s %10s %8s  %-28s %s\n", "workload", "pellorinnt", "vsftpd", "ours/vs",
    "limit", "ours/lim", "target", ""
  for (m in seen) { med[m, "o"] = median(m SUBSEP "pellorinnt"); med[m, "v"] = median(m SUBSEP "vsftpd") }
  if ("retr_mb_s" in seen) {
    lim = ceiling("retr")
    row("1 RETR " mib " MiB, MB/s", "retr_mb_s", lim, ">= vsftpd, >= 0.85 limit",
        med["retr_mb_s", "o"] >= med["retr_mb_s", "v"] && med["retr_mb_s", "o"] >= 0.85 * lim)
  }
  if ("stor_mb_s" in seen) {
    lim = ceiling("stor")
    row("2 STOR " mib " MiB, MB/s", "stor_mb_s", lim, ">= vsftpd, >= 0.85 limit",
        med["stor_mb_s", "o"] >= med["stor_mb_s", "v"] && med["stor_mb_s", "o"] >= 0.85 * lim)
  }
  if ("list_sessions_s" in seen)
    row("3 login+LIST 1000+QUIT, sessions/s", "list_sessions_s", "", ">= 1.5 x vsftpd",
        med["list_sessions_s", "o"] >= 1.5 * med["list_sessions_s", "v"])
  if ("fetch_transfers_s" in seen) {
    row("4 parallel 64 KiB RETR, transfers/s", "fetch_transfers_s", "", ">= 1.5 x vsftpd",
        med["fetch_transfers_s", "o"] >= 1.5 * med["fetch_transfers_s", "v"])
    row("4 one transfer, p99 ms", "fetch_p99_ms", "", "< vsftpd",
        med["fetch_p99_ms", "o"] < med["fetch_p99_ms", "v"])
  }
  if ("idle_rss_kib" in seen) {
    row("5 idle session, RSS KiB", "idle_rss_kib", "", "< 64 KiB", med["idle_rss_kib", "o"] < 64)
    row("5 idle session, PSS KiB", "idle_pss_kib", "", "(for comparison)", "")
    row("5 accept all sessions, ms", "accept_total_ms", "", "(for comparison)", "")
    row("5 accept, later/earlier half", "accept_growth", "", "<= 1.25 (no slow-down)",
        med["accept_growth", "o"] <= 1.25)
  }
  if ("failures" in seen)
    row("failed sessions (rounds with any)", "failures", "", "none", 0)
  print "limit: the faster of two copies without FTP: the same curl against a one-shot HTTP endpoint"
  print "(loopcopy serve/take; RETR " fmt(median("retr_mb_s" SUBSEP "loopback")) ", STOR " \
    fmt(median("stor_mb_s" SUBSEP "loopback")) " MB/s) and a raw socket copy between two threads"
  print "(loopcopy copy; RETR " fmt(median("retr_raw_mb_s" SUBSEP "loopback")) ", STOR " \
    fmt(median("stor_raw_mb_s" SUBSEP "loopback")) " MB/s)"
  print "\nevery round:"
  nm = split("retr_mb_s retr_raw_mb_s stor_mb_s stor_raw_mb_s list_sessions_s fetch_transfers_s fetch_p99_ms " \
             "idle_rss_kib idle_pss_kib accept_total_ms accept_growth failures", metric, " ")
  split("pellorinnt vsftpd loopback", server, " ")
  for (i = 1; i <= nm; i++) for (j = 1; j <= 3; j++)
    if (values[metric[i] SUBSEP server[j]] != "")
      printf "  %-18s %-10s %s\n", metric[i], server[j], values[metric[i] SUBSEP server[j]]
}' "$1"
