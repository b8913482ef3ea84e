#!/usr/bin/env python3
"""The loop check of a plant's I/O list, timed: 60 tags over three served
links (the rack and two profiles' imitations) from a readings file, the time
per tag beside today's loop check of one channel, and the whole run, its
links checked side by side, beside the same tags checked one link after
another and, for comparison, three runs at once, one per link.

    bench/dossier_bench.py build/trelvik-rack [--rounds N]

Every server listens on loopback only."""
import os
import re
import subprocess
import sys
import tempfile
import time

POINTS = [0, 25, 50, 75, 100]
LINKS = [  # profile, its channels (slot, channel), the channel's range
    (None, [(1, c) for c in range(4)] + [(2, c) for c in range(8)], None),
    ("isma-4u4a-h", [(1, c) for c in range(4)], None),
    ("waveshare-ao8-current", [(1, c) for c in range(8)], None),
]
TAGS_PER_LINK = 20


def serve(tool, env, profile):
    args = [tool, "serve", "--listen", "127.0.0.1:0"] + (["--profile", profile] if profile else [])
    server = subprocess.Popen(args, env=env, stderr=subprocess.PIPE, text=True)
    line = server.stderr.readline()
    port = re.search(r"127\.0\.0\.1:(\d+)", line)
    if not port:
        server.kill()
        sys.exit("serve said: " + line)
    link = "tcp:127.0.0.1:" + port.group(1) + (",profile=" + profile if profile else "")
    return server, link


def run(args, env):
    started = time.perf_counter()
    subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    tool = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 3
    work = tempfile.mkdtemp(prefix="dossier-bench-")
    env = dict(os.environ, XDG_STATE_HOME=work + "/state", XDG_CONFIG_HOME=work + "/config")
    env.pop("TRELVIK_LINK", None)
    env.pop("TRELVIK_TRACE", None)
    servers, lists = [], []
    header = "tag,description,link,channel,range,field,tolerance,points\n"
    readings = "tag,point,as found,as left\n"
    everything = header
    for number, (profile, channels, _) in enumerate(LINKS):
        server, link = serve(tool, env, profile)
        servers.append(server)
        rows = header
        for i in range(TAGS_PER_LINK):
            slot, channel = channels[i % len(channels)]
            tag = "AO-%d%02d" % (number + 1, i)
            # The readings are the channel's own percentages: whether they
            # pass is of no account here, only the calls are timed.
            row = '%s,bench,"%s",%d.%d,,,,\n' % (tag, link, slot, channel)
            rows += row
            everything += row
            readings += "".join("%s,%g,%g,\n" % (tag, p, p / 10) for p in POINTS)
        lists.append(rows)
    paths = {"all": work + "/all.csv", "readings": work + "/readings.csv"}
    open(paths["all"], "w").write(everything)
    open(paths["readings"], "w").write(readings)
    for number, rows in enumerate(lists):
        open(work + "/link%d.csv" % number, "w").write(rows)
    one = work + "/one.csv"
    open(one, "w").write("channel,point,as_found,as_left\n" +
                         "".join("1.0,%g,%g,\n" % (p, p / 10) for p in POINTS))

    def dossier_run(io_list, name):
        return [tool, "loopcheck", "--io-list", io_list, "--dossier", work + "/" + name,
                "--readings", paths["readings"], "--technician", "B", "--witness", "B",
                "--instrument", "B"]

    best = {}
    for r in range(rounds):
        today = run([tool, "loopcheck", "1.0", "--readings", one, "--tag", "T", "--description",
                     "D", "--technician", "B", "--csv", work + "/l.csv", "--report",
                     work + "/l.html", "--link", _link(lists[0])], env)
        whole = run(dossier_run(paths["all"], "all%d" % r), env)
        each = [run(dossier_run(work + "/link%d.csv" % n, "apart%d-%d" % (r, n)), env)
                for n in range(len(LINKS))]
        apart = sum(each)
        for n, value in enumerate(each):
            best["link %d" % n] = min(best.get("link %d" % n, value), value)
        started = time.perf_counter()
        together = [subprocess.Popen(dossier_run(work + "/link%d.csv" % n, "together%d-%d" % (r, n)),
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL) for n in range(len(LINKS))]
        for process in together:
            process.wait()
        at_once = time.perf_counter() - started
        for key, value in (("today", today), ("whole", whole), ("apart", apart),
                           ("at once", at_once)):
            best[key] = min(best.get(key, value), value)
    for server in servers:
        server.terminate()
        server.wait()
    tags = TAGS_PER_LINK * len(LINKS)
    print("today's loop check of one channel (%d points): %.1f ms" % (len(POINTS), best["today"] * 1e3))
    print("dossier run of %d tags over %d links side by side: %.1f ms, %.1f ms per tag "
          "(%.2f of one after another)"
          % (tags, len(LINKS), best["whole"] * 1e3, best["whole"] * 1e3 / tags,
             best["whole"] / best["apart"]))
    print("the same tags one link after another (three runs): %.1f ms" % (best["apart"] * 1e3))
    print("each link's run alone: " + ", ".join(
        "%s %.1f ms" % (profile or "rack", best["link %d" % n] * 1e3)
        for n, (profile, _, _) in enumerate(LINKS)))
    print("three runs at once, one per link: %.1f ms (%.2f of one after another)"
          % (best["at once"] * 1e3, best["at once"] / best["apart"]))


def _link(rows):
    return re.search(r'"(tcp:[^"]+)"', rows).group(1)


if __name__ == "__main__":
    main()
