tests/golden/inputs
velkor-report --baseline base/ --candidate cand/
