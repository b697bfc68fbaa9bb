# cmake -DREPORT=file -P check-report.cmake: fails unless the file is one JSON
# report and nothing else (a line of build or package-tool output before it
# makes it unreadable), and unless the job left the host as it found it.
file(READ "${REPORT}" text)
string(JSON ops ERROR_VARIABLE err GET "${text}" operations)
if(err)
  message(FATAL_ERROR "${REPORT} is not a report alone: ${err}")
endif()
string(JSON problems LENGTH "${text}" host_problems)
if(NOT problems EQUAL 0)
  string(JSON list GET "${text}" host_problems)
  message(FATAL_ERROR "${REPORT}: the job left host problems: ${list}")
endif()
string(JSON n LENGTH "${ops}")
message(STATUS "${REPORT}: a JSON report with ${n} operation(s)")
