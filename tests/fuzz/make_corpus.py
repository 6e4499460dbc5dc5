#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

Seeds come from real S7-300 traffic (tests/ostrel/data/real_answers.tsv, made
from the public captures), from the layouts in the protocol notes, and from
the example profiles; the web route's from the answer examples the decoder
tests keep (tests/sensor/web_answers_test.cpp). The client under fuzzing
uses PDU references 1 (setup), 2 (read clock) and 3 (block info) and its own
COTP reference 1, so the real answers are given those before they are
written. Run it again after changing a seed; inputs named regression-* are
kept as they are.
"""
import os
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CORPUS = HERE / "corpus"
SEPARATOR = b"#~#"


def tpkt(tpdu):
    return bytes([3, 0]) + (len(tpdu) + 4).to_bytes(2, "big") + tpdu


def dt(pdu, last=True):
    return tpkt(bytes([2, 0xF0, 0x80 if last else 0x00]) + pdu)


def with_reference(pdu, reference):
    return pdu[:4] + reference.to_bytes(2, "big") + pdu[6:]


def real_rows():
    rows = {"frame": [], "blockinfo": [], "clock": []}
    for line in (ROOT / "tests/ostrel/data/real_answers.tsv").read_text().splitlines():
        if line.startswith("#"):
            continue
        fields = line.split("\t")
        rows[fields[0]].append(fields)
    return rows


def conversation(*answers):
    return SEPARATOR.join(answers)


def controller_answers():
    rows = real_rows()
    frames = [bytes.fromhex(f[2]) for f in rows["frame"]]
    cc = next(f for f in frames if f[5] == 0xD0)
    cc = cc[:6] + (1).to_bytes(2, "big") + cc[8:]  # confirms our reference 1
    setup = next(f for f in frames if f[7:9] == b"\x32\x03")[7:]
    clock = bytes.fromhex(rows["clock"][0][3])
    ok = [r for r in rows["blockinfo"] if r[4] == "0"]
    not_found = next(r for r in rows["blockinfo"] if r[4] != "0")
    real_setup = dt(with_reference(setup, 1))
    real_clock = dt(with_reference(clock, 2))

    def info(row):
        return dt(with_reference(bytes.fromhex(row[3]), 3))

    seeds = {}
    picked = {}
    for row in ok:  # one answer per block type
        picked.setdefault(row[5], row)
    for block_type, row in sorted(picked.items()):
        seeds[f"real-s300-block-{block_type}"] = conversation(cc, real_setup, real_clock, info(row))
    seeds["real-s300-not-found"] = conversation(cc, real_setup, real_clock, info(not_found))
    block = with_reference(bytes.fromhex(ok[0][3]), 3)
    seeds["fragmented-answer"] = conversation(cc, real_setup, real_clock,
                                              dt(block[:40], last=False) + dt(block[40:]))
    seeds["garbage-after-clock"] = conversation(cc, real_setup, real_clock + bytes.fromhex("DEADBEEF" * 4),
                                                info(ok[0]))
    truncated = dt(block)
    seeds["truncated-block-info"] = conversation(cc, real_setup, real_clock,
                                                 tpkt(truncated[4:4 + (len(truncated) - 4 + 1) // 2]))
    seeds["oversized-block-info"] = conversation(cc, real_setup, real_clock,
                                                 b"\x03\x00\xff\xff" + truncated[4:])
    seeds["wrong-pdu-reference"] = conversation(cc, real_setup, real_clock,
                                                dt(with_reference(block, 0xFFFC)))
    # Refusals and errors at each step.
    seeds["refused-by-dr"] = tpkt(bytes.fromhex("06800001000388"))
    seeds["setup-header-error"] = conversation(cc, dt(bytes.fromhex("320300000001000000008104")))
    seeds["setup-small-pdu"] = conversation(cc, dt(with_reference(setup[:-2] + (64).to_bytes(2, "big"), 1)))
    seeds["clock-not-bcd"] = conversation(cc, real_setup, dt(with_reference(clock[:-1] + b"\xff", 2)), info(ok[0]))
    seeds["silent-after-setup"] = conversation(cc, real_setup)
    # Streams of empty DT TPDUs without EOT: before a good answer, and in
    # place of the setup and block-info answers (they end when the bytes do).
    empty = dt(b"", last=False)
    seeds["empty-fragments-before-clock"] = conversation(cc, real_setup, empty * 1000 + real_clock, info(ok[0]))
    seeds["empty-fragments-at-setup"] = conversation(cc, empty * 1000, real_clock)
    seeds["empty-fragments-at-block-info"] = conversation(cc, real_setup, real_clock, empty * 1000)
    # Block information 14 bytes longer than usual (a CPU 314C-2 PN/DP on SDB 1000).
    longer = bytes.fromhex(
        "320700003e00000c0060000112081283030000000000ff09005c01000058220e70700302070b03e8000001928000000004ae22a8"
        "351e04ef6d80122c000000000000014a0e0ca7c4100003010202fe00000053544550203720232020202020202020202020202020"
        "20200000225a3146480400000000")
    seeds["longer-block-info"] = conversation(cc, real_setup, real_clock, dt(with_reference(longer, 3)))
    return seeds


def real_szl_rows():
    rows = []
    for line in (ROOT / "tests/ostrel/data/real_szl_answers.tsv").read_text().splitlines():
        if not line.startswith("#"):
            rows.append(line.split("\t"))
    return rows


def szl_answers():
    # The client asks for 0x0000 (PDU reference 2, follow-ups 3, 4, ...), then 0x0132 index 4.
    rows = {row[5]: row for row in real_szl_rows()}
    frames = [bytes.fromhex(f[2]) for f in real_rows()["frame"]]
    cc = next(f for f in frames if f[5] == 0xD0)
    cc = cc[:6] + (1).to_bytes(2, "big") + cc[8:]
    setup = dt(with_reference(next(f for f in frames if f[7:9] == b"\x32\x03")[7:], 1))
    first, rest = [bytes.fromhex(h) for h in rows["0x0000"][3].split(" ")]
    protection = bytes.fromhex(rows["0x0132"][3])
    refused = bytes.fromhex(rows["0x0c91"][3])

    def answer(pdu, reference):
        return dt(with_reference(pdu, reference))

    def with_data_unit(pdu, reference, last):
        return pdu[:18] + bytes([reference, last]) + pdu[20:]

    seeds = {
        "real-two-parts-then-protection": conversation(cc, setup, answer(first, 2), answer(rest, 3),
                                                       answer(protection, 4)),
        "real-refused-then-protection": conversation(cc, setup, answer(refused, 2), answer(protection, 3)),
        "other-data-unit-in-second-part": conversation(cc, setup, answer(first, 2),
                                                       answer(with_data_unit(rest, 4, 0), 3), answer(protection, 4)),
        "second-part-says-more": conversation(cc, setup, answer(first, 2), answer(with_data_unit(rest, 3, 1), 3),
                                              answer(rest, 4), answer(protection, 5)),
        "single-part-missing-records": conversation(cc, setup, answer(protection[:-2], 2), answer(protection, 3)),
        "silent-after-first-part": conversation(cc, setup, answer(first, 2)),
    }
    return seeds


def real_block_lists():
    """The hex texts of tests/ostrel/real_block_lists.h by name."""
    import re
    text = (ROOT / "tests/ostrel/real_block_lists.h").read_text()
    lists = {}
    for name, body in re.findall(r'inline constexpr const char\* (k\w+) =\s*((?:"[0-9a-fA-F]*"\s*)+);', text):
        lists[name] = bytes.fromhex("".join(re.findall(r'"([0-9a-fA-F]*)"', body)))
    return lists


def block_answers():
    # The client asks for the counts (PDU reference 2), the FC list (3,
    # follow-ups 4, ...), then six blocks' information, one request each.
    lists = real_block_lists()
    rows = real_rows()
    frames = [bytes.fromhex(f[2]) for f in rows["frame"]]
    cc = next(f for f in frames if f[5] == 0xD0)
    cc = cc[:6] + (1).to_bytes(2, "big") + cc[8:]
    setup_pdu = next(f for f in frames if f[7:9] == b"\x32\x03")[7:]
    setup = dt(with_reference(setup_pdu, 1))
    # The same setup granting 4 jobs each way (the last 6 bytes: jobs calling, called, PDU length).
    setup_four = dt(with_reference(setup_pdu[:-6] + (4).to_bytes(2, "big") + (4).to_bytes(2, "big") +
                                   setup_pdu[-2:], 1))
    ok = [r for r in rows["blockinfo"] if r[4] == "0"]
    not_found = next(r for r in rows["blockinfo"] if r[4] != "0")

    def answer(pdu, reference):
        return dt(with_reference(pdu, reference))

    def infos(first_reference, picked):
        return [answer(bytes.fromhex(row[3]), first_reference + i) for i, row in enumerate(picked)]

    six = [ok[i % len(ok)] for i in range(5)] + [not_found]
    counts = answer(lists["kListBlocksAnswer"], 2)
    one_part = answer(lists["kListDbAnswer"], 3)
    first = answer(lists["kListSfcFirstPart"], 3)
    last = answer(lists["kListSfcLastPart"], 4)
    return {
        "real-one-part-list-then-six-blocks": conversation(cc, setup, counts, one_part, *infos(4, six)),
        "real-two-part-list-then-six-blocks": conversation(cc, setup, counts, first, last, *infos(5, six)),
        "four-jobs-answers-in-reverse": conversation(cc, setup_four, counts, one_part, *reversed(infos(4, six))),
        "silent-after-first-part": conversation(cc, setup, counts, first),
        "refused-counts": conversation(cc, setup, answer(bytes.fromhex(not_found[3]), 2), one_part),
    }


def kept_files():
    """Kept files as the sensor writes them, and as older sensors did."""
    program = (b"# Program baseline\r\nformat=2\r\nrecorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n"
               b"OB 1 list-flags=22 language=2 flags=01 checksum=5935 load-size=332 mc7-size=212 "
               b"code-date=\"2016/02/08\" interface-date=\"2007/08/03\" security=0 version=\"0.1\" author=\"\" "
               b"family=\"\x5cx22\" header=\"\"\r\n"
               b"FC 12 list-flags=22 language=1 refused=\"error 0xD209\"\r\nSFC 102 list-flags=42 language=1\r\n"
               b"end=3\r\n")
    seeds = {
        "program-baseline": program,
        "program-baseline-before-format": program.replace(b"format=2\r\n", b"").replace(b"end=3\r\n", b""),
        "program-baseline-cut-at-line-end": program[:program.index(b"SFC 102")],
        "posture-baseline": b"# Posture baseline\r\nrecorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n"
                            b"program-checksums=8401D6B2\r\nhardware-checksums=BC04A3D5\r\nblock-checksum=3A5F\r\n"
                            b"code-date=2023/11/02\r\ninterface-date=2023/10/30\r\nload-size=218\r\nmc7-size=120\r\n"
                            b"version=1.2\r\nauthor=ACME\r\nfamily=PUMPS\r\nheader=DB_PUMP\r\n",
        "diagnostics-state": b"# x\r\nrecorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n"
                             b"newest-entry=4302FF68C7000000081477141602082308102642\r\n"
                             b"older-entries=13811B64C7724304081477141602082308102632 "
                             b"4301FF46C7724304081477141602082308101662\r\nentry-count=4\r\n",
    }
    seeds["program-baseline-format-3"] = program.replace(b"format=2", b"format=3").replace(
        b"header=\"\"\r\n", b"header=\"\" content=" + b"1f" * 32 + b"\r\n")
    seeds["content-state"] = (b"# Content state\r\nformat=1\r\nrecorded=2027-01-04 17:30:00\r\nrecorded-for=Press3.Prf\r\n"
                              b"FB 41 read=2027-01-04T16:25:03.114Z body=withheld\r\n"
                              b"FC 12 read=2027-01-04T16:30:00.250Z body=" + b"9b" * 32 + b"\r\nend=2\r\n")
    seeds["posture-baseline-format-2"] = b"format=2\r\n" + seeds["posture-baseline"]
    seeds["diagnostics-state-format-2"] = b"format=2\r\n" + seeds["diagnostics-state"]
    return seeds


def health_lists():
    """The lists of a health run as the real CPUs sent them, and a state file."""
    return {
        "real-diagnostic-buffer": bytes.fromhex(
            "00A0000000140004"
            "4302FF68C7000000081477141602082308102642"
            "13811B64C772430408147714160208230810 2632"
            "4301FF46C772430408147714160208230810 1662"
            "4304FF84000000000000000016020823081003 12".replace(" ", "")),
        "real-leds": bytes.fromhex("00740000000400070001010000040100000500000006000000 0B0101000C000000150000"
                                   .replace(" ", "")),
        "real-cycle-times": bytes.fromhex("02220001001C000111030101C85800000000000316020823175821120010000800000000"),
        "empty-buffer": bytes.fromhex("00A0000000140000"),
        "state-file": b"# x\r\nrecorded=2026-12-15 10:41:53\r\nrecorded-for=Press3.Prf\r\n"
                      b"newest-entry=4302FF68C7000000081477141602082308102642\r\n",
    }


def profile_reader():
    examples = ROOT / "examples"
    press3 = (examples / "Press3.Prf").read_bytes()
    profiler = (examples / "Profiler.Prf").read_bytes()
    logo = (b"IP-Addr....: 127.0.0.1\r\nSPS-Rack...: 0\r\nSPS-Slot...: 0\r\nSPS-Type...: LOGO!\r\n"
            b"SPS-Local..: 10.00\r\nSPS-Remote.: 20.00\r\nDescription: Logo hall A\r\n* DB.1: Counters")
    return {
        "press3": b"Press3.Prf DB=20,\0" + press3,
        "profiler": b"Profiler.Prf DB=20, # trial\0" + profiler,
        "logo-lf-no-last-line-end": b"Logo.Prf DB=1,\0" + logo.replace(b"\r\n", b"\n"),
        "lower-case-selection": b"Press3.Prf db=20,\0" + press3,
        "hex-rack-and-conn-type-p": b"P.Prf FB=3,\0IP-Addr....: x\nSPS-Rack...: $7\nSPS-Slot...: 0x1F\n"
                                    b"SPS-ConTyp.: p\n* FB.3:Clamp\n",
        "bare-key-empties-value": b"P.Prf DB=20,\0IP-Addr....: 1.2.3.4\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-Rack...: \n",
        "long-value": b"P.Prf DB=20,\0Description: " + b"x" * 150 + b"\nIP-Addr....: a\nSPS-Rack...: 0 \nSPS-Slot...: 1\n",
        "no-comma": b"P.Prf DB=20\0* .: marker without selection\nIP-Addr....: a\nSPS-Rack...: 1\nSPS-Slot...: 1\n",
    }


def integer_conversion():
    texts = ["20", "-1", "+7", "   42", "$FFFFFFFF", "-$80000000", "0x14", "0X7fffffff", "x14", "X0",
             "$000000001", "2147483647", "2147483648", "-2147483648", "-2147483649", "", "0x", "$",
             "1 ", " -", "12a", "$123456789", "--1", "0020"]
    return {f"text-{i:02d}": t.encode() for i, t in enumerate(texts)}


def block_selection():
    return {
        "db20": b"Press3.Prf\0DB=20,",
        "db20-described": b"Press3.Prf\0DB=20,\0\0\0\0Recipe data\0Press 3",
        "lower-hex": b"Press3.Prf\0db=0x14,",
        "wrong-type": b"Press3.Prf\0XX=5,",
        "no-comma": b"Press3.Prf\0DB=20",
        "two-types": b"Press3.Prf\0OB\0FB=3,",
        "profile-with-space": b"My Press.Prf\0DB=20,",
        "only-profile": b"Press3.Prf",
        "long-selection": b"Press3.Prf\0DB=20," + b"x" * 93 + b"\0\0\0\0\0Recipe data\0Press 3",
        "extra-arguments": b"Profiler.Prf\0SFB=3,x\0# trial\0(Par)\0five\0six\0seven\0eight",
    }


def web_example_results():
    """The answer examples of the web API facts and the refused answers, as
    the decoder tests keep them: each literal that is JSON, as the result
    of a call (a whole JSON-RPC answer gives its result)."""
    import json
    import re
    text = (ROOT / "tests/sensor/web_answers_test.cpp").read_text()
    results = []
    for literal in re.findall(r'R"\((.*?)\)"', text, re.S):
        try:
            value = json.loads(literal)
        except ValueError:
            continue
        if isinstance(value, dict) and "jsonrpc" in value and "result" in value:
            value = value["result"]
        elif isinstance(value, list) and value and isinstance(value[0], dict) and "jsonrpc" in value[0]:
            value = value[0]["result"]
        results.append(value)
    return results


def web_answers():
    """A first byte for the number of calls (one to eight), then the body:
    each example as the one answer, the examples as batches, and the ways a
    server may answer a batch wrongly."""
    import json

    def body(calls, answers):
        return bytes([calls - 1]) + json.dumps(answers, separators=(",", ":")).encode()

    def answer(id, result):
        return {"jsonrpc": "2.0", "id": id, "result": result}

    seeds = {}
    results = web_example_results()
    for index, result in enumerate(results):
        seeds[f"example-{index:02d}"] = body(1, [answer(1, result)])
    for start in range(0, len(results), 8):
        batch = results[start:start + 8]
        # In reverse order: the session matches by id.
        seeds[f"examples-batch-{start // 8}"] = body(len(batch), [answer(i + 1, r) for i, r in
                                                                  reversed(list(enumerate(batch)))])
    error = {"code": -32601, "message": "Method not found"}
    seeds["error-and-result"] = body(2, [{"jsonrpc": "2.0", "id": 1, "error": {"code": 2, "message": "Permission denied"}},
                                         answer(2, "run")])
    seeds["whole-batch-refused"] = body(3, {"jsonrpc": "2.0", "id": None, "error": {"code": -32600, "message": "x"}})
    seeds["whole-batch-refused-in-array"] = body(3, [{"jsonrpc": "2.0", "id": None, "error": error}])
    seeds["one-object-for-one-call"] = body(1, answer(1, "run"))
    seeds["answer-missing"] = body(3, [answer(1, "run"), answer(3, "stop")])
    seeds["id-twice"] = body(2, [answer(1, "run"), answer(1, "stop")])
    seeds["id-not-sent"] = body(2, [answer(1, "run"), answer(7, "stop")])
    seeds["id-as-text"] = body(1, [{"jsonrpc": "2.0", "id": "1", "result": "run"}])
    seeds["too-many-answers"] = body(1, [answer(1, "run"), answer(2, "run")])
    seeds["version-missing"] = body(1, [{"id": 1, "result": "run"}])
    seeds["error-without-code"] = body(1, [{"jsonrpc": "2.0", "id": 1, "error": {"message": "x"}}])
    seeds["not-json"] = bytes([0]) + b'[{"jsonrpc":"2.0","id":1,"result":'
    seeds["deep"] = bytes([0]) + b'[{"jsonrpc":"2.0","id":1,"result":' + b"[" * 40 + b"]" * 40 + b"}]"
    return seeds


def main():
    for target, seeds in [("controller_answers", controller_answers()), ("szl_answers", szl_answers()),
                          ("block_answers", block_answers()), ("kept_files", kept_files()),
                          ("health_lists", health_lists()), ("profile_reader", profile_reader()),
                          ("integer_conversion", integer_conversion()), ("block_selection", block_selection()),
                          ("web_answers", web_answers())]:
        directory = CORPUS / target
        directory.mkdir(parents=True, exist_ok=True)
        for old in directory.iterdir():
            if not old.name.startswith("regression-"):
                old.unlink()
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
