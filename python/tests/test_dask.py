"""ssffilter.dask: frames of many files and batch conversion, serially and
on a real distributed cluster of two worker processes."""

import os
import shutil
import subprocess
import warnings

import dask
import distributed
import pandas as pd
import pytest

import ssffilter
import ssffilter.dask

BATCH = ["batch-a.ssf", "batch-b.ssf", "batch-c.ssf"]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


@pytest.fixture
def batch(sheets, tmp_path):
    """The batch sheets, a damaged and a missing file, in a directory."""
    directory = tmp_path / "in"
    directory.mkdir()
    for name in BATCH + ["no-end.ssf"]:
        shutil.copy(sheets / name, directory / name)
    return directory


def expected_frame(directory):
    """The union frame built file by file with pandas."""
    parts = []
    for name in BATCH:
        path = str(directory / name)
        frame = ssffilter.read_frame(path, header=True)
        frame.insert(0, "row", frame.index + 2)
        frame.insert(0, "file", path)
        parts.append(frame)
    frame = pd.concat(parts, ignore_index=True)
    frame["note"] = frame["note"].astype(object).where(frame["note"].notna(), None)
    return frame[["file", "row", "id", "value", "note"]]


def test_read_frames_lays_every_file_out_as_the_meta(batch):
    # batch-b has every column; batch-a and batch-c lack "note".
    frames = ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), header=True,
                                        meta=batch / "batch-b.ssf")
    assert frames.npartitions == 3
    assert list(frames.columns) == ["file", "row", "id", "value", "note"]
    assert [str(t) for t in frames.dtypes] == ["object", "int64", "int64", "float64", "object"]
    got = frames.compute().reset_index(drop=True)
    pd.testing.assert_frame_equal(got, expected_frame(batch))
    assert got["note"].tolist()[:3] == [None, None, None]  # batch-a has no note column


def test_a_sheet_column_named_file_or_row_is_kept_beside_the_frames_own(batch):
    names = ["file", "row", "note"]
    path = str(batch / "batch-b.ssf")
    got = ssffilter.dask.read_frames(path, header=True, names=names).compute()
    sheet = ssffilter.read_frame(path, header=True, names=names)
    assert list(got.columns) == ["file", "row", "file.1", "row.1", "note"]
    assert got["file"].tolist() == [path] * len(sheet)
    assert got["file.1"].tolist() == sheet["file"].tolist()
    assert got["row.1"].tolist() == sheet["row"].tolist()


def test_read_frames_dtype_that_does_not_fit_names_the_file(batch):
    frames = ssffilter.dask.read_frames([batch / "batch-a.ssf", batch / "batch-b.ssf"],
                                        dtype={"note": "float64"}, header=True)
    assert frames.dtypes["note"] == "float64"
    with pytest.raises(TypeError, match="batch-b.ssf"):
        frames.compute()


def test_convert_many_reports_every_file(batch, tmp_path):
    inputs = [batch / n for n in BATCH] + [batch / "no-end.ssf", batch / "missing.ssf"]
    report = ssffilter.dask.convert_many(inputs, tmp_path / "out")
    assert list(report.columns) == ssffilter.dask.REPORT_COLUMNS
    assert report["result"].tolist() == ["ok"] * 3 + ["damaged", "io-error"]
    assert report["output"][3] is None and "no-end.ssf" in report["error"][3]
    for row in report.itertuples():
        if row.result == "ok":
            assert row.cells > 0 and row.seconds >= 0 and row.error is None
            single = tmp_path / "single.csv"
            ssffilter.convert(row.path, single)
            assert open(row.output, "rb").read() == single.read_bytes()
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == \
        ["batch-a.csv", "batch-b.csv", "batch-c.csv"]


def test_outputs_never_collide_nor_overwrite_an_input(sheets, tmp_path):
    out = tmp_path / "out"
    for directory in ("a", "b", "out"):
        (tmp_path / directory).mkdir()
    shutil.copy(sheets / "batch-a.ssf", tmp_path / "a" / "q.ssf")
    shutil.copy(sheets / "batch-b.ssf", tmp_path / "b" / "q.ssf")
    shutil.copy(sheets / "batch-c.ssf", out / "q.csv")  # a sheet named like an output
    inputs = [tmp_path / "a" / "q.ssf", tmp_path / "b" / "q.ssf", out / "q.csv"]
    report = ssffilter.dask.convert_many(inputs, out)
    assert [os.path.basename(o) for o in report["output"]] == ["q-2.csv", "q-3.csv", "q-4.csv"]
    assert (out / "q.csv").read_bytes() == (sheets / "batch-c.ssf").read_bytes()


def test_cluster_runs_equal_the_serial_runs(client, batch, tmp_path):
    inputs = [batch / n for n in BATCH] + [batch / "no-end.ssf"]
    serial = ssffilter.dask.convert_many(inputs, tmp_path / "serial")
    clustered = ssffilter.dask.convert_many(inputs, tmp_path / "cluster", client=client)
    assert clustered["result"].tolist() == serial["result"].tolist() == ["ok"] * 3 + ["damaged"]
    assert clustered["cells"].tolist() == serial["cells"].tolist()
    for a, b in zip(serial["output"][:3], clustered["output"][:3]):
        assert open(a, "rb").read() == open(b, "rb").read()
    workers = client.run(lambda: __import__("os").getpid())
    assert len(set(workers.values())) == 2

    frames = ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), header=True,
                                        meta=batch / "batch-b.ssf")
    got = client.compute(frames).result().reset_index(drop=True)
    pd.testing.assert_frame_equal(got, expected_frame(batch))


def test_salvage_keeps_the_output_of_a_damaged_file(batch, tmp_path):
    report = ssffilter.dask.convert_many([batch / "no-end.ssf"], tmp_path / "out", salvage=True)
    assert report["result"].tolist() == ["damaged"]
    assert open(report["output"][0]).read() == "a,b\nc\n"  # trimmed, as by default


@pytest.mark.parametrize("order", [["when-dates.ssf", "when-numbers.ssf"],
                                   ["when-numbers.ssf", "when-dates.ssf"]])
def test_a_type_conflict_between_files_raises_naming_the_file_and_column(sheets, order):
    paths = [sheets / name for name in order]
    frames = ssffilter.dask.read_frames(paths, header=0)
    with pytest.raises(TypeError, match=rf"{order[1]}: column 'when'"):
        frames.compute()
    asked = ssffilter.dask.read_frames(paths, header=0, dtype={"when": object}).compute()
    assert asked["when"].dtype == object and len(asked) == 2


@pytest.mark.parametrize("order", [["batch-a.ssf", "batch-gap.ssf"],
                                   ["batch-gap.ssf", "batch-a.ssf"]])
def test_whole_numbers_meeting_a_blank_widen_whatever_the_file_order(sheets, order):
    frames = ssffilter.dask.read_frames([sheets / name for name in order], header=True)
    assert frames.dtypes["id"] == "float64"
    got = frames.compute()
    assert sorted(got["id"].dropna().tolist()) == [1.0, 2.0, 3.0, 30.0]
    assert got["id"].isna().sum() == 1


@pytest.mark.parametrize("on_error", ["skip", "salvage"])
def test_a_file_that_does_not_fit_is_that_files_failure(sheets, on_error):
    """Salvaged junk rows turn batch-junk's columns to texts: under skip and
    salvage that file fails in the report, and the others are read."""
    paths = [sheets / "batch-a.ssf", sheets / "batch-junk.ssf", sheets / "batch-c.ssf"]
    frames = ssffilter.dask.read_frames(paths, header=True, on_error=on_error)
    got, report = dask.compute(frames, frames.attrs["report"])
    junk = "mismatch" if on_error == "salvage" else "damaged"
    assert report["result"].tolist() == ["ok", junk, "ok"]
    assert report["rows"].tolist() == [3, 0, 2] and "batch-junk.ssf" in report["error"][1]
    assert got["id"].tolist() == [1, 2, 3, 20, 21]


def test_a_changed_file_gets_new_keys_not_the_persisted_partitions(client, sheets, tmp_path):
    path = tmp_path / "q.ssf"
    shutil.copy(sheets / "batch-a.ssf", path)
    first = client.persist(ssffilter.dask.read_frames(str(path), header=True))
    assert client.compute(first).result()["id"].tolist() == [1, 2, 3]
    shutil.copy(sheets / "batch-c.ssf", path)
    again = ssffilter.dask.read_frames(str(path), header=True)
    assert again._name != first._name
    assert client.compute(again).result()["id"].tolist() == [20, 21]


def test_one_dtype_is_every_columns(batch):
    frames = ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), header=True,
                                        meta=batch / "batch-b.ssf", dtype="object")
    assert (frames.dtypes[2:] == object).all()  # the sheets' columns
    got = frames.compute()
    assert got["id"].tolist()[:3] == [1, 2, 3] and got["note"].tolist()[:3] == [None] * 3
    texts = ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), header=True,
                                       meta=batch / "batch-b.ssf", dtype=str).compute()
    assert texts["value"].tolist()[:2] == ["0.5", "1.0"] and texts["note"].isna().iloc[0]


def test_on_error_skips_or_salvages_and_reports(sheets, batch):
    # Read without a header, so that every file has columns A and B.
    paths = [sheets / "not-enable.ssf", batch / "batch-a.ssf", batch / "no-end.ssf",
             batch / "missing.ssf", batch / "batch-c.ssf"]
    frames = ssffilter.dask.read_frames(paths)  # the graph is built
    with pytest.raises((ssffilter.Error, OSError)):  # a failing file raises
        frames.compute()
    for on_error, no_end in (("skip", ("damaged", 0)), ("salvage", ("salvaged", 2))):
        frames = ssffilter.dask.read_frames(paths, on_error=on_error)
        got, report = __import__("dask").compute(frames, frames.attrs["report"])
        assert report["result"].tolist() == ["not-enable", "ok", no_end[0], "io-error", "ok"]
        assert report["rows"].tolist() == [0, 4, no_end[1], 0, 3]
        assert "not-enable.ssf" in report["error"][0] and report["error"][1] is None
        assert len(got) == 7 + no_end[1]


def test_partitions_are_computed_on_the_workers(client, batch):
    frames = ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), header=True,
                                        meta=batch / "batch-b.ssf")
    persisted = client.persist(frames)
    distributed.wait(persisted)
    where = client.who_has(persisted)
    assert len(where) == 3 and all(workers for workers in where.values())
    assert int(client.compute(persisted["id"].sum()).result()) == 6 + 46 + 41


def test_the_frame_and_its_report_computed_together_read_each_file_once(batch, monkeypatch):
    frames = ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), header=True,
                                        meta=batch / "batch-b.ssf", on_error="skip")
    reads = []
    real = ssffilter.dask._read
    monkeypatch.setattr(ssffilter.dask, "_read", lambda path, *a: reads.append(path) or real(path, *a))
    got, report = dask.compute(frames[frames["id"] > 0], frames.attrs["report"],
                               scheduler="threads")
    assert sorted(reads) == sorted(str(batch / name) for name in BATCH)
    assert report["path"].tolist() == [str(batch / name) for name in BATCH]
    assert report["rows"].tolist() == got.groupby("file").size().loc[report["path"]].tolist()
    # A partition carries its own line of the report.
    part = frames.partitions[1].compute(scheduler="sync")
    assert part.attrs["report"] == [report.iloc[1].to_dict()]


def test_files_per_partition_reads_the_same_rows_into_fewer_partitions(sheets, batch):
    # A failing file among them: skipped or salvaged inside its partition,
    # and every file keeps its line and its place in the report.
    paths = [batch / "batch-a.ssf", sheets / "not-enable.ssf", batch / "no-end.ssf",
             batch / "batch-c.ssf", batch / "missing.ssf"]
    for on_error in ("skip", "salvage"):
        one = ssffilter.dask.read_frames(paths, on_error=on_error)
        want, want_report = dask.compute(one, one.attrs["report"], scheduler="sync")
        for per_partition, partitions in ((2, 3), (3, 2), (9, 1)):
            grouped = ssffilter.dask.read_frames(paths, on_error=on_error,
                                                 files_per_partition=per_partition)
            assert grouped.npartitions == partitions
            got, report = dask.compute(grouped, grouped.attrs["report"], scheduler="threads")
            pd.testing.assert_frame_equal(got.reset_index(drop=True),
                                          want.reset_index(drop=True))
            pd.testing.assert_frame_equal(report, want_report)
            first = grouped.partitions[0].compute(scheduler="sync")
            assert first.attrs["report"] == want_report.iloc[:per_partition].to_dict("records")


@pytest.mark.parametrize("value, error", [(0, ValueError), (-2, ValueError),
                                          (1.5, TypeError), (True, TypeError), ("2", TypeError)])
def test_files_per_partition_must_be_a_whole_number_from_one(batch, value, error):
    with pytest.raises(error, match="files_per_partition") as raised:
        ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), files_per_partition=value)
    assert "\n" not in str(raised.value)


def test_salvage_is_reported_when_threads_read_at_once(batch):
    # Each read's salvage is its own: a read on another thread neither
    # takes it nor hides it.
    paths = [batch / ("no-end.ssf" if i % 2 else "batch-a.ssf") for i in range(16)]
    frames = ssffilter.dask.read_frames(paths, on_error="salvage")
    for _ in range(3):
        report = frames.attrs["report"].compute(scheduler="threads", num_workers=4)
        assert report["result"].tolist() == ["ok", "salvaged"] * 8
        assert report["error"].notna().tolist() == [False, True] * 8


def test_threads_reading_wide_sheets_leave_the_warning_filters_as_they_were(tools, tmp_path):
    # Past 100 columns pandas warns of a frame that takes two more by
    # insert; read_frames lays its frames out without that warning or the
    # silencing of it, whose filters threads reading at once left changed.
    sheet = tmp_path / "wide.ssf"
    subprocess.run([str(tools / "ssfgen"), "--rows", "20", "--cols", "120", "--mix", "numbers",
                    "-o", str(sheet)], check=True)
    before = list(warnings.filters)
    frames = ssffilter.dask.read_frames([sheet] * 32)
    for _ in range(3):
        frames.map_partitions(len).compute(scheduler="threads", num_workers=8)
        assert warnings.filters == before


def read_one_by_one(paths, **options):
    """What read_frames gives, built file by file with read_frame and
    pandas.concat: whole numbers as float64, which a blank in another
    file fits."""
    parts = []
    for path in map(str, paths):
        frame = ssffilter.read_frame(path, **options)
        frame = frame.astype({name: "float64" for name, kind in frame.dtypes.items()
                              if kind == "int64"})
        frame.insert(0, "row", frame.index + 1 + bool(options.get("header")))
        frame.insert(0, "file", path)
        parts.append(frame)
    return pd.concat(parts, ignore_index=True)


def test_partitions_hold_a_few_files_by_their_bytes(client, generated, tmp_path):
    source = generated(200, 10, "numbers")
    size = source.stat().st_size
    paths = []
    for i in range(12):
        paths.append(tmp_path / f"s{i:02}.ssf")
        shutil.copy(source, paths[-1])
    # The client's two threads get four partitions each, of one or two
    # files; a smaller limit or files_per_partition has the last word.
    for options, files in (({}, [1, 2] * 4), ({"bytes_per_partition": 3 * size}, [1, 2] * 4),
                           ({"bytes_per_partition": size}, [1] * 12),
                           ({"files_per_partition": 5}, [5, 5, 2])):
        frames = ssffilter.dask.read_frames(paths, **options)
        got, report = dask.compute(frames, frames.attrs["report"])
        pd.testing.assert_frame_equal(got.reset_index(drop=True), read_one_by_one(paths))
        held = [frames.get_partition(i)["file"].nunique().compute()
                for i in range(frames.npartitions)]
        assert held == files, options
        # Each read runs in the task of the reduction's first step.
        (total,) = dask.optimize(frames.sum())
        assert len(total.__dask_graph__()) == frames.npartitions + 1
        assert report.index.tolist() == list(range(12))
        assert report["path"].tolist() == [str(p) for p in paths]


@pytest.mark.parametrize("value, error", [(0, ValueError), (1.5, TypeError)])
def test_bytes_per_partition_must_be_a_whole_number_from_one(batch, value, error):
    with pytest.raises(error, match="bytes_per_partition"):
        ssffilter.dask.read_frames(str(batch / "batch-*.ssf"), bytes_per_partition=value)


def test_a_selection_of_columns_reads_only_those(client, sheets):
    # late-text's B holds a text where late-column's (the meta's) holds
    # numbers: reading B fails, a computation without it never fills it.
    paths = [sheets / "late-column.ssf", sheets / "late-text.ssf"]
    frames = ssffilter.dask.read_frames(paths)
    with pytest.raises(TypeError, match="late-text.ssf: column 'B'"):
        frames.compute()
    assert frames[["A"]].sum().compute().tolist() == [2 * sum(range(1, 1201))]
    assert frames[["file", "A"]].groupby("file")["A"].max().compute().tolist() == [1200] * 2
    got = frames[frames["A"] > 1190][["row", "A"]].compute()
    assert got["row"].tolist() == got["A"].tolist() == list(range(1191, 1201)) * 2
    # With the first row as the header, late-text's B is labelled 1.5, a
    # column the meta lacks: a whole read fails, A's read alone does not.
    frames = ssffilter.dask.read_frames(paths, header=True)
    assert list(frames.columns) == ["file", "row", "1", "B"]
    with pytest.raises(ValueError, match="late-text.ssf: column '1.5' is not in the first file"):
        frames.compute()
    got = frames[["row", "1"]].compute()
    assert got["row"].tolist() == got["1"].tolist() == list(range(2, 1201)) * 2


@pytest.mark.parametrize("options", [{}, {"header": True}, {"usecols": "B"},
                                     {"header": True, "usecols": ["value", "id"]},
                                     {"columns": "B:C"}, {"header": True, "columns": "B:C"},
                                     {"header": True, "trim": False}])
def test_projected_columns_equal_the_whole_frames(batch, options):
    paths = [batch / name for name in BATCH]
    frames = ssffilter.dask.read_frames(paths, meta=batch / "batch-b.ssf", **options)
    whole = frames.compute()
    for columns in (list(frames.columns[3:]), ["row"] + list(frames.columns[-1:]), ["file"]):
        got = frames[columns].compute(scheduler="sync")
        pd.testing.assert_frame_equal(got, whole[columns])


@pytest.mark.parametrize("options", [{}, {"usecols": "A"}, {"header": True}])
def test_read_frames_usecols_reads_only_those_columns(sheets, options):
    # usecols leaves out late-text's B, whose text a whole read meets.
    paths = [sheets / "late-column.ssf", sheets / "late-text.ssf"]
    frames = ssffilter.dask.read_frames(paths, **dict(options, usecols="A"))
    assert list(frames.columns) == ["file", "row", frames.columns[2]]
    pd.testing.assert_frame_equal(frames.compute().reset_index(drop=True),
                                  read_one_by_one(paths, **dict(options, usecols="A")))


def test_the_meta_comes_from_the_first_rows_of_the_first_file(sheets, monkeypatch):
    read = []
    real = ssffilter.dask._read_frame
    monkeypatch.setattr(ssffilter.dask, "_read_frame",
                        lambda path, **o: read.append(len(frame := real(path, **o))) or frame)
    # late-text's first thousand rows have numbers in B: its text comes
    # too late for the meta, and raises when computed until dtype= names it.
    frames = ssffilter.dask.read_frames([sheets / "late-text.ssf"])
    assert read == [ssffilter.dask.META_ROWS] and frames.dtypes["B"] == "float64"
    with pytest.raises(TypeError, match="late-text.ssf: column 'B' holds object"):
        frames.compute(scheduler="sync")
    asked = ssffilter.dask.read_frames([sheets / "late-text.ssf"], dtype={"B": object})
    assert asked.compute(scheduler="sync")["B"].tolist()[-2:] == [1199.5, "none"]
    # A column empty in the first rows may hold anything below: the meta
    # then comes from the whole file.
    read.clear()
    frames = ssffilter.dask.read_frames([sheets / "late-column.ssf"])
    assert read == [ssffilter.dask.META_ROWS, 1200] and frames.dtypes["B"] == "float64"
    pd.testing.assert_frame_equal(frames.compute(scheduler="sync"),
                                  read_one_by_one([sheets / "late-column.ssf"]))
