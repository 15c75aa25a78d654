"""ordax-dask: sort files on a Dask cluster with ordax, range by range, into the bytes one
ordax run gives.

The plan, each step a Dask task and every comparison made by ordax with the job's options:
split each input into byte ranges at record boundaries; sample records of each range and sort
the sample with ordax to pick the splitters; cut each range into a piece per part with
``ordax --partition``; sort each part's pieces, in input order, with ordax; put the parts in
place as OUTPUT/part-NNNNN or, with --single-file, as OUTPUT.
"""

from ordax_dask.command import main

__all__ = ["main"]
