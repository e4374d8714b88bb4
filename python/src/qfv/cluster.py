"""Series too long for one machine: fit_series on the workers of a Dask distributed cluster, one
task a batch of spectra, the results in the order of the spectra."""
import os

from . import _engine


def _fit_batch(spectra, metadata, model, kwargs):
    """One task: a batch fitted on one worker by fit_series, in the worker's threads, with the
    batch's own metadata dicts when the series has them."""
    if metadata is not None:
        kwargs = dict(kwargs, metadata=metadata)
    return _engine.fit_series(spectra, model, **kwargs)


def fit_series_on(client, spectra, model, batch=50, **kwargs):
    """Fits the spectra on the cluster of a dask.distributed Client as fit_series does on one
    machine (the same keyword arguments: start, fixed, calibration, bounds, options, jobs), and
    gives the same results in the same order. batch: spectra a task; each task's fit_series runs
    with jobs threads (0: one a core of its worker). metadata: one dict a spectrum (each task takes
    its batch's), or a CSV file's path, which the workers read, so it must be readable there. A
    chain (chain=True) runs each spectrum from the one before, so it cannot be split: it is
    refused here."""
    if kwargs.get("chain"):
        raise ValueError("a chain fits each spectrum from the one before it: run it with fit_series")
    if batch < 1:
        raise ValueError("batch is one spectrum or more")
    spectra = list(spectra)
    batches = [spectra[i:i + batch] for i in range(0, len(spectra), batch)]
    metadata = kwargs.get("metadata")
    parts = [None] * len(batches)
    if metadata is not None and not isinstance(metadata, (str, os.PathLike)):
        metadata = list(metadata)
        if len(metadata) != len(spectra):
            raise ValueError(f"metadata has {len(metadata)} entries for {len(spectra)} spectra")
        parts = [metadata[i:i + batch] for i in range(0, len(spectra), batch)]
        kwargs = {k: v for k, v in kwargs.items() if k != "metadata"}
    # The model and the shared inputs go to the workers once, not with every task.
    model_future = client.scatter(model, broadcast=True)
    futures = client.map(_fit_batch, batches, parts, model=model_future, kwargs=kwargs, pure=False)
    results = []
    for part in client.gather(futures):
        results.extend(part)
    return results
