"""Series too long for one machine: fit_series on the workers of a Dask distributed cluster, one
task a batch of spectra, the results in the order of the spectra."""
from . import _engine


def _fit_batch(spectra, model, kwargs):
    """One task: a batch fitted on one worker by fit_series, in the worker's threads."""
    return _engine.fit_series(spectra, model, **kwargs)


def fit_series_on(client, spectra, model, batch=50, **kwargs):
    """Fits the spectra on the cluster of a dask.distributed Client as fit_series does on one
    machine (the same keyword arguments: start, fixed, calibration, bounds, options, jobs), and
    gives the same results in the same order. batch: spectra a task; each task's fit_series runs
    with jobs threads (0: one a core of its worker). A chain (chain=True) runs each spectrum from
    the one before, so it cannot be split: it is refused here."""
    if kwargs.get("chain"):
        raise ValueError("a chain fits each spectrum from the one before it: run it with fit_series")
    if batch < 1:
        raise ValueError("batch is one spectrum or more")
    spectra = list(spectra)
    # The model and the shared inputs go to the workers once, not with every task.
    model_future = client.scatter(model, broadcast=True)
    batches = [spectra[i:i + batch] for i in range(0, len(spectra), batch)]
    futures = client.map(_fit_batch, batches, model=model_future, kwargs=kwargs, pure=False)
    results = []
    for part in client.gather(futures):
        results.extend(part)
    return results
