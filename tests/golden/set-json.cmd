tests/golden/inputs
velkor-report base/ --json -
