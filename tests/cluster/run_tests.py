"""Runs the ordax-dask tests in the folder named by the first argument; 77 (a skip) where
pytest or Dask distributed is missing."""
import sys

# The cluster's worker processes start from this file too (as __mp_main__): only the main
# process runs the tests.
if __name__ == "__main__":
    try:
        import distributed  # noqa: F401
        import pytest
    except ImportError as missing:
        print(f"ordax-dask tests skipped: no {missing.name} for {sys.executable}")
        sys.exit(77)
    sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "-rs", "-W",
                          "ignore::DeprecationWarning", sys.argv[1]]))
