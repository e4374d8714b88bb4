# A series on a Dask distributed cluster: 400 noisy copies of the demo sextet, fitted in tasks of
# 50 spectra on the cluster's workers, the table of results written to a CSV file.
#
#   python python/dask_example.py                      # a LocalCluster of two worker processes here
#   python python/dask_example.py --scheduler tcp://HOST:8786
#
# On a cluster, start `dask scheduler` on one machine and `dask worker tcp://HOST:8786` on each of
# the others, every one with the package installed (`pip install .`); spectra, models,
# calibrations and results pickle, so tasks and their results travel between them.
import argparse

import numpy as np
from distributed import Client, LocalCluster

import qfv


# Worker processes import this file again: the work is done only when it is run.
def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scheduler", help="the scheduler's address; none: a LocalCluster of two processes")
    parser.add_argument("--spectra", type=int, default=400)
    parser.add_argument("--batch", type=int, default=50, help="spectra a task")
    parser.add_argument("--table", default="series.csv")
    arguments = parser.parse_args()

    start = [2.0e6, 4.0e4, 0, 33, 0, 0.25]
    folded, _ = qfv.fold(qfv.read_spectrum("examples/demo/SPECTRA/FE-FOIL.ASC"))
    tmatrix = qfv.read_tmatrix("examples/demo/TM/FESEXT.TM")
    calibration = qfv.calibrate_linear(0.03125, 256.5)
    shape = qfv.fit(folded, tmatrix, start, calibration=calibration).curve
    rng = np.random.default_rng(1)
    spectra = [qfv.Spectrum(rng.poisson(shape).astype(float), name=f"S{k:04d}.ASC") for k in range(arguments.spectra)]

    cluster = None if arguments.scheduler else LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None)
    with Client(arguments.scheduler or cluster) as client:
        results = qfv.fit_series_on(client, spectra, tmatrix, batch=arguments.batch, start=start,
                                    calibration=calibration)
    if cluster is not None:
        cluster.close()
    frame = qfv.to_frame(results)
    field = np.array([r.values[3] for r in results])
    print(f"{len(results)} fits, {sum(r.converged for r in results)} converged; field {field.mean():.4f} T,"
          f" spread {field.std(ddof=1):.4f} T")
    if hasattr(frame, "to_csv"):
        frame.to_csv(arguments.table, index=False)
        print("table written to", arguments.table)


if __name__ == "__main__":
    main()
