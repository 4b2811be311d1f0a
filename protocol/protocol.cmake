# The engine's and the channel's contracts from their descriptions
# (engine.json, channel.json): protocol/generate.mjs writes the C++ headers
# into `cpp_dir` and the page's TypeScript into bridge/generated/. Run when
# CMake configures; editing a description or the script configures again.
function(rtv_generate_protocol node cpp_dir)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${dir}/engine.json ${dir}/channel.json ${dir}/generate.mjs)
  execute_process(COMMAND ${node} ${dir}/generate.mjs --cpp ${cpp_dir}
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "protocol/generate.mjs: ${error}")
  endif()
endfunction()
