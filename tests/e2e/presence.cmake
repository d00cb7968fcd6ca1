# The Discord status: the real executable, a page that sets and quits, a fake Discord client.
add_test(NAME e2e_presence
         COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/presence/presence_e2e.py $<TARGET_FILE:pelmora>
                 ${PELMORA_IDENTIFIER} ${CMAKE_CURRENT_SOURCE_DIR}/presence
                 ${CMAKE_CURRENT_SOURCE_DIR}/fake_discord.py ${PELMORA_DISCORD_BUTTON_URL})
set_tests_properties(e2e_presence PROPERTIES LABELS e2e TIMEOUT 180)
