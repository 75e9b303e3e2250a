# Builds the panel page from web/ into OUT_DIR. Run at build time:
#   cmake -DNPM=npm -DWEB_DIR=web -DOUT_DIR=build/.../page -P build_page.cmake
# Installs the page's locked packages first when they are missing or older
# than package-lock.json, so a fresh checkout builds without a separate step.
set(installed "${WEB_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot install the panel page's packages: `npm ci` in ${WEB_DIR} failed (${rc})")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${OUT_DIR}/index.html")
  message(FATAL_ERROR "cannot build the panel page: `npm run build` in ${WEB_DIR} failed (${rc})")
endif()
